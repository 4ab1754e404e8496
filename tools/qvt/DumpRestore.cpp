#include "tools/qvt/DumpRestore.h"

#include "tools/qvt/Host.h"
#include "tools/qvt/Interrupts.h"
#include "tools/qvt/ParameterSpace.h"
#include "tools/qvt/System.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace qvt {

namespace {

using qvtdevice::ValueKind;

// Puts the index register to value, after the reads and writes that moved it.
Result<> PutSelection(qvtdevice::Drive& drive, std::uint32_t value) {
    return drive.Write(kIndexNumber, value, ValueKind::Word, qvtdevice::Verify::ReadBack);
}

class DumpProgress {
public:
    explicit DumpProgress(int total) : shown_(IsTerminal(2)), total_(total) {}
    void Step(int done) {
        if (shown_ && (done % 16 == 0 || done == total_))
            std::fprintf(stderr, "\rdump: %d of %d numbers", done, total_);
    }
    void Finish(int done) {
        if (!shown_) return;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        std::fprintf(stderr, "\rdump: %d numbers in %.1f s%20s\n", done, seconds, "");
    }

private:
    bool shown_;
    int total_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace

bool LoadParameterSet(const std::string& file, ParameterSet& set, std::string& why) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return why = std::string("cannot read it: ") + std::strerror(errno), false;
    const auto tooLarge = [&why](std::uint64_t size, const char* bytes) {
        why = "it holds " + std::to_string(size) + bytes + "; a parameter set holds at most " +
              std::to_string(kLargestParameterSet);
        return false;
    };
    // Its size before a byte of it is held, where the file has one (a pipe has none): a set of every
    // number is about 55 KB. Either way no more than the largest set and a byte is read.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size >= 0 && static_cast<std::uint64_t>(size) > kLargestParameterSet) return tooLarge(size, " bytes");
    in.clear();
    if (size >= 0) in.seekg(0, std::ios::beg);
    std::string text(kLargestParameterSet + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return why = std::string("cannot read it: ") + std::strerror(errno), false;
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kLargestParameterSet) return tooLarge(text.size(), " bytes or more");
    return ParseParameterSet(text, set, why);
}

int DumpParameters(qvtdevice::Drive& drive, const std::string& file) {
    // The set goes to a file of its own beside the one named, which takes that one's place only once the
    // dump is complete: a dump that fails, is interrupted or killed never costs the set already there.
    // It is opened first: a path that cannot be written costs no exchange.
    std::FILE* out = stdout;
    std::string target = file, partial;
    std::error_code error;
    const auto kind = std::filesystem::status(file, error).type();
    if (file.empty() || file.rfind("/dev/", 0) == 0) {
        // stdout, or a device (/dev/stdout names whatever stdout is, a log it appends to included)
    } else if (kind == std::filesystem::file_type::not_found) {
        partial = file + ".partial." + std::to_string(ProcessNumber());
    } else if (kind == std::filesystem::file_type::regular) {
        // A link is followed: the file it names is the one replaced, and the link stays.
        const std::filesystem::path resolved = std::filesystem::canonical(file, error);
        if (!error) target = resolved.string();
        partial = target + ".partial." + std::to_string(ProcessNumber());
    }
    // Else a device or a pipe (/dev/stdout): written as it is, there is nothing to replace.
    if (!file.empty()) {
        out = std::fopen((partial.empty() ? file : partial).c_str(), "wb");
        if (out == nullptr) {
            std::fprintf(stderr, "qvt: dump: cannot write %s: %s\n", file.c_str(), std::strerror(errno));
            return kExitUsage;
        }
    }
    // A set that is not complete: the partial file goes, FILE stays as it was.
    const auto discard = [&] {
        if (out == stdout) return;
        std::fclose(out);
        if (!partial.empty()) std::remove(partial.c_str());
    };

    ParameterSet set;
    const auto ident = drive.Identify();
    if (!ident.ok()) {
        discard();
        const int status = Report("dump: ident", ident);
        if (!file.empty()) std::fprintf(stderr, "qvt: dump: %s was left as it was\n", file.c_str());
        return status;
    }
    set.drive = ident.value;
    set.time = UtcTimestamp(std::chrono::system_clock::now());

    const std::vector<SpaceNumber>& numbers = ReadableNumbers();
    DumpProgress progress(static_cast<int>(numbers.size()));
    int status = kExitSuccess;
    std::optional<std::uint32_t> selection; // the index register as the dump found it
    for (const SpaceNumber& number : numbers) {
        if (Interrupted()) {
            status = kExitInterrupted;
            break;
        }
        SetParameter parameter;
        parameter.number = number.number;
        auto read = drive.Read(number.number);
        if (read.ok()) {
            parameter.read = true;
            parameter.value = read.value;
            parameter.writable = number.step != RestoreStep::None;
            if (number.number == kIndexNumber) selection = read.value.bits;
        } else if (LineInDoubt(read)) {
            status = Report("dump: read " + std::to_string(number.number), read);
            break;
        } else {
            parameter.failure = read;
        }
        set.parameters.push_back(std::move(parameter));
        progress.Step(static_cast<int>(set.parameters.size()));
    }
    progress.Finish(static_cast<int>(set.parameters.size()));
    if (selection && status != kExitNoReply && status != kExitCheckByte) {
        const Result<> put = PutSelection(drive, *selection);
        if (!put.ok()) {
            const int failed =
                Report("dump: put the index register 1026 back to " + std::to_string(*selection), put);
            if (status == kExitSuccess) status = failed;
        }
    }
    if (status != kExitSuccess) {
        if (!file.empty()) {
            discard();
            std::fprintf(stderr, "qvt: dump: stopped after %zu of %zu numbers; %s was left as it was\n",
                         set.parameters.size(), numbers.size(), file.c_str());
            return status;
        }
        std::fprintf(stderr, "qvt: dump: stopped after %zu of %zu numbers; the set holds those\n",
                     set.parameters.size(), numbers.size());
    }

    const std::string text = ToJsonText(set);
    bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
    if (!partial.empty()) written = SyncFile(out) && written;
    if (!file.empty()) written = std::fclose(out) == 0 && written;
    std::string why = written ? std::string() : std::strerror(errno);
    if (!partial.empty()) {
        if (written) written = RenameOver(partial, target, why);
        if (!written) std::remove(partial.c_str());
    }
    if (!written) {
        std::fprintf(stderr, "qvt: dump: cannot write %s: %s%s\n", file.empty() ? "the output" : file.c_str(),
                     why.c_str(), partial.empty() ? "" : "; it was left as it was");
        if (status == kExitSuccess) status = kExitRefused;
    }
    return status;
}

int RestoreParameters(qvtdevice::Drive& drive, const ParameterSet& set, const RestoreOptions& options,
                      Format format) {
    const auto ident = drive.Identify();
    if (!ident.ok()) return Report("restore: ident", ident);
    if (ident.value.variant != set.drive.variant) {
        if (!options.force) {
            std::fprintf(stderr,
                         "qvt: restore %s: the set is of a %s drive, this drive is a %s; nothing was written "
                         "(--force writes it all the same)\n",
                         options.file.c_str(), set.drive.variant.c_str(), ident.value.variant.c_str());
            return kExitUsage;
        }
        std::fprintf(stderr, "qvt: restore %s: writing the set of a %s drive to a %s (--force)\n",
                     options.file.c_str(), set.drive.variant.c_str(), ident.value.variant.c_str());
    }

    // Before anything moves it: the selection the drive has, to compare and to put back.
    const auto before = drive.Read(kIndexNumber, ValueKind::Word);
    if (!before.ok() && LineInDoubt(before)) return Report("restore: read 1026", before);

    std::map<int, const SetParameter*> wanted;
    for (const SetParameter& parameter : set.parameters)
        if (parameter.writable && parameter.read) wanted[parameter.number] = &parameter;

    // What the drive holds now, read in ascending order as the dump read it.
    struct Difference {
        std::optional<qvtdevice::Value> inDrive; // none: the read failed
        std::string why;                         // then
    };
    std::map<int, Difference> differences;
    int status = kExitSuccess;
    for (const auto& [number, parameter] : wanted) {
        if (Interrupted()) return kExitInterrupted;
        const auto held = number == kIndexNumber ? before : drive.Read(number, parameter->value.kind);
        if (held.ok() && held.value.bits == parameter->value.bits) continue;
        if (!held.ok() && LineInDoubt(held)) return Report("restore: read " + std::to_string(number), held);
        differences[number] = held.ok() ? Difference{held.value, {}} : Difference{{}, ResultText(held)};
    }

    Table table;
    table.AddColumn("number", true);
    table.AddColumn("in the drive", true);
    table.AddColumn("in the file", true);
    if (!options.dryRun) table.AddColumn("restored");
    std::vector<int> numbers;
    for (const auto& entry : differences)
        numbers.push_back(entry.first);
    // The reads above moved the selection: the index register is written in every case, as the last.
    const bool selectionInSet = wanted.count(kIndexNumber) != 0;
    if (!options.dryRun && selectionInSet && differences.count(kIndexNumber) == 0)
        numbers.push_back(kIndexNumber);
    const std::vector<int> order = RestoreOrder(numbers);
    std::map<int, std::size_t> rowOf; // each difference's row, in the order of the writes
    for (int number : order) {
        const auto difference = differences.find(number);
        if (difference == differences.end()) continue; // the selection put back, not a difference
        const SetParameter& parameter = *wanted[number];
        const std::optional<qvtdevice::Value>& inDrive = difference->second.inDrive;
        rowOf[number] = table.Rows();
        table.AddRow(
            {{std::to_string(number), number},
             inDrive ? Cell{ValueText(*inDrive), inDrive->bits} : Cell{difference->second.why, Json()},
             {ValueText(parameter.value), parameter.value.bits},
             {"pending", Json()}}); // set as the write is done
    }

    // Each row is printed and flushed as its write is done, so that a restore killed part way leaves the
    // record of what it wrote. JSON, one document, comes at the end.
    const bool streamed = !options.dryRun && !differences.empty() && format != Format::Json;
    const auto printRow = [&](std::size_t row) {
        if (!streamed) return;
        std::fputs((format == Format::Csv ? table.CsvRow(row) : table.TextRow(row)).c_str(), stdout);
        std::fflush(stdout);
    };
    if (streamed) {
        std::fputs((format == Format::Csv ? table.CsvHeader() : table.TextHeader()).c_str(), stdout);
        std::fflush(stdout);
    }
    int written = 0, failed = 0;
    bool stopped = false;
    for (int number : options.dryRun ? std::vector<int>{} : order) {
        const SetParameter& parameter = *wanted[number];
        const auto row = rowOf.find(number);
        if (stopped || Interrupted()) {
            stopped = true;
            if (row == rowOf.end()) continue;
            table.SetCell(row->second, 3, {"not sent", "not sent"});
            printRow(row->second);
            continue;
        }
        const Result<> outcome =
            drive.Write(number, parameter.value.bits, parameter.value.kind, qvtdevice::Verify::ReadBack);
        if (!outcome.ok()) {
            const int exit = Report(
                "restore: write " + std::to_string(number) + "=" + ValueText(parameter.value), outcome);
            if (status == kExitSuccess) status = exit;
            stopped = LineInDoubt(outcome);
        }
        if (row == rowOf.end()) continue;
        ++(outcome.ok() ? written : failed);
        table.SetCell(row->second, 3,
                      outcome.ok() ? Cell{"written, read back", "written"}
                                   : Cell{ResultText(outcome), ResultText(outcome)});
        printRow(row->second);
    }
    if (options.dryRun || !selectionInSet) {
        // Only our own reads moved it: back to where it was.
        if (before.ok() && !stopped) {
            const Result<> put = PutSelection(drive, before.value.bits);
            if (!put.ok()) {
                const int exit = Report(
                    "restore: put the index register 1026 back to " + std::to_string(before.value.bits), put);
                if (status == kExitSuccess) status = exit;
            }
        }
    }
    if (Interrupted() && status == kExitSuccess) status = kExitInterrupted;

    if (format != Format::Text) {
        if (!streamed) Print(table, format);
        return status;
    }
    if (differences.empty()) {
        std::printf("the drive holds every writable value of the set; nothing to write\n");
        return status;
    }
    if (!streamed) std::fputs(table.ToText().c_str(), stdout);
    const std::size_t count = differences.size();
    if (options.dryRun)
        std::printf("%zu difference%s; nothing was written (--dry-run)\n", count, count == 1 ? "" : "s");
    else
        std::printf("%zu difference%s: %d written and read back, %d failed\n", count, count == 1 ? "" : "s",
                    written, failed);
    return status;
}

} // namespace qvt
