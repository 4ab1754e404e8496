#include "tools/qvt/ParameterDiff.h"

#include "tools/qvt/Host.h"
#include "tools/qvt/Interrupts.h"
#include "tools/qvt/JsonValues.h"
#include "tools/qvt/ParameterSpace.h"

#include <cstdio>
#include <map>
#include <optional>

namespace qvt {

namespace {

using qvtdevice::ValueKind;

// A number as one side holds it: a value, a refused read, or not at all.
struct Held {
    enum class State { Absent, Value, Refused } state = State::Absent;
    qvtdevice::Value value;
    qvtdevice::Result<> failure;
};

Held FromSet(const SetParameter& parameter) {
    Held held;
    held.state = parameter.read ? Held::State::Value : Held::State::Refused;
    held.value = parameter.value;
    held.failure = parameter.failure;
    return held;
}

bool Same(const Held& a, const Held& b) {
    if (a.state != b.state) return false;
    if (a.state == Held::State::Value) return a.value.bits == b.value.bits;
    if (a.state == Held::State::Refused) return a.failure.outcome == b.failure.outcome;
    return true;
}

// As dump writes it: the value's number, or the refusal with its outcome.
Cell HeldCell(const Held& held) {
    switch (held.state) {
    case Held::State::Value:
        return {ValueText(held.value), held.value.bits};
    case Held::State::Refused:
        return {"refused: " + ResultText(held.failure), Json{{"refused", OutcomeJson(held.failure)}}};
    case Held::State::Absent:
        break;
    }
    return {"not in the set", Json()};
}

// The differences in the form asked. The text form of no difference is nothing at all, as diff prints it.
void PrintDifferences(const Table& table, Format format) {
    if (format == Format::Text && table.Empty()) return;
    Print(table, format);
}

bool MovesSelection(int number) {
    const SpaceNumber* known = FindReadable(number);
    return known != nullptr &&
           (known->step == RestoreStep::EntryField || known->step == RestoreStep::IndexedValue);
}

} // namespace

int DiffDrive(qvtdevice::Drive& drive, const ParameterSet& set, Format format) {
    Table table;
    table.AddColumn("number", true);
    table.AddColumn("in the drive", true);
    table.AddColumn("in the file", true);

    bool moves = false, holdsSelection = false;
    for (const SetParameter& parameter : set.parameters) {
        moves = moves || MovesSelection(parameter.number);
        holdsSelection = holdsSelection || parameter.number == kIndexNumber;
    }
    // The index register before any entry read moves it: the value compared, and the one put back.
    std::optional<qvtdevice::Result<qvtdevice::Value>> selection;
    if (moves || holdsSelection) {
        selection = drive.Read(kIndexNumber);
        if (!selection->ok() && LineInDoubt(*selection))
            return Report("diff: read " + std::to_string(kIndexNumber), *selection);
    }

    int status = kExitSuccess;
    bool stopped = false;
    for (const SetParameter& parameter : set.parameters) {
        if (Interrupted()) {
            status = kExitInterrupted;
            break;
        }
        const auto read = parameter.number == kIndexNumber ? *selection : drive.Read(parameter.number);
        const Held inFile = FromSet(parameter);
        Held inDrive;
        if (read.ok()) {
            inDrive.state = Held::State::Value;
            inDrive.value = read.value;
        } else if (!parameter.read && read.outcome == parameter.failure.outcome) {
            continue; // refused now as it was when the set was made
        } else {
            const int failed = Report("diff: read " + std::to_string(parameter.number), read);
            if (status == kExitSuccess) status = failed;
            if (LineInDoubt(read)) {
                stopped = true;
                break;
            }
            continue;
        }
        if (Same(inDrive, inFile)) continue;
        table.AddRow(
            {{std::to_string(parameter.number), parameter.number}, HeldCell(inDrive), HeldCell(inFile)});
    }
    if (moves && selection && selection->ok() && !stopped) {
        const Result<> put =
            drive.Write(kIndexNumber, selection->value.bits, ValueKind::Word, qvtdevice::Verify::ReadBack);
        if (!put.ok()) {
            const int failed = Report(
                "diff: put the index register 1026 back to " + std::to_string(selection->value.bits), put);
            if (status == kExitSuccess) status = failed;
        }
    }
    PrintDifferences(table, format);
    if (status != kExitSuccess) return status;
    return table.Empty() ? kExitSuccess : kExitRefused;
}

int DiffSets(const ParameterSet& first, const std::string& firstName, const ParameterSet& second,
             const std::string& secondName, Format format) {
    Table table;
    table.AddColumn("number", true);
    table.AddColumn("in the first file", true);
    table.AddColumn("in the second file", true);
    std::map<int, std::pair<Held, Held>> numbers;
    for (const SetParameter& parameter : first.parameters)
        numbers[parameter.number].first = FromSet(parameter);
    for (const SetParameter& parameter : second.parameters)
        numbers[parameter.number].second = FromSet(parameter);
    for (const auto& [number, held] : numbers)
        if (!Same(held.first, held.second))
            table.AddRow({{std::to_string(number), number}, HeldCell(held.first), HeldCell(held.second)});
    bool sameDrive = first.drive.variant == second.drive.variant;
    if (!sameDrive)
        std::fprintf(stderr, "qvt: diff: %s is the set of a %s drive, %s of a %s\n", firstName.c_str(),
                     first.drive.variant.c_str(), secondName.c_str(), second.drive.variant.c_str());
    PrintDifferences(table, format);
    return table.Empty() && sameDrive ? kExitSuccess : kExitRefused;
}

} // namespace qvt
