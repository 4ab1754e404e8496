// The bench's measurement families, each adding its rows to the table:
//   (a) InMemoryRows: the library's own cost per read and per history, through a port that only copies a
//       reply fixed beforehand (InMemory.cpp);
//   (b) UnpacedRows: the whole stack over a pseudo-terminal against a minimal drive of the bench's own,
//       beside a raw ping-pong and libmodbus, client and drive on one CPU (UnpacedRows.cpp);
//   (c) CountRows: instructions, system calls, context switches and allocations per read, unpaced and on
//       the paced virtual drive over a pseudo-terminal and TCP (CountRows.cpp);
//   (d) PacedRows: at 9600 8E1 on the paced virtual drive, a read, a double-word read, the history and a
//       dump against the line time of their exchanges (PacedRows.cpp);
//   (e) NoReplyRows: a read that gets no reply, alone and right after another (NoReplyRows.cpp);
//   (f) ProcessTimeRows: `qvt read` from spawn to exit against a minimal C client (ProcessTimeRows.cpp).
// Each returns false when it could not measure (a line or a child that did not start).
#pragma once

#include "bench/Table.h"

#include <string>
#include <vector>

namespace bench {

struct BenchRun {
    std::string selfPath; // the bench program, for its child processes
    std::string scratch;  // a folder of this run's own, removed at its end
};

bool InMemoryRows(std::vector<Row>& rows);
bool UnpacedRows(std::vector<Row>& rows);
bool CountRows(const BenchRun& run, std::vector<Row>& rows);
bool PacedRows(const BenchRun& run, std::vector<Row>& rows);
bool NoReplyRows(std::vector<Row>& rows);
bool ProcessTimeRows(const BenchRun& run, std::vector<Row>& rows);

} // namespace bench
