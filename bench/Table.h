// The bench's closing table: a row per figure, its anchor measured in the same run, the ratio of the two,
// the goal and whether it was met.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Row {
    std::string figure;
    std::string value;
    std::string anchor;
    std::string ratio;
    std::string goal;
    std::string verdict; // "met", "missed", "n/a" where nothing was measured, "-" where there is no goal
};

// The value by a printf format; "n/a" for a negative value, the mark of a figure not measured.
std::string Format(const char* format, double value);
std::string Verdict(bool known, bool met);
void PrintTable(const std::vector<Row>& rows);

// The middle value (the upper of the two middle ones for an even count); -1 for none.
double Median(std::vector<double> values);

// "1.23 0.98 0.75" from /proc/loadavg: the machine's load over 1, 5 and 15 minutes.
std::string LoadAverage();

} // namespace bench
