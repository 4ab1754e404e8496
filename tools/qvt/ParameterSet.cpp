#include "tools/qvt/ParameterSet.h"

#include "tools/qvt/JsonValues.h"
#include "tools/qvt/Output.h"
#include "tools/qvt/ParameterSpace.h"
#include "tools/qvt/ValueText.h"

#include <algorithm>
#include <set>

namespace qvt {

namespace {

using qvtdevice::ValueKind;

std::string Compact(const Json& json) {
    // A catalogue text that is not UTF-8 must not stop the dump.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::uint64_t Largest(ValueKind kind) {
    switch (kind) {
    case ValueKind::Byte:
        return 0xFF;
    case ValueKind::Word:
        return 0xFFFF;
    default:
        return 0xFFFFFFFFu;
    }
}

bool ReadUnsigned(const Json& object, const char* key, unsigned& value) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_unsigned() || found->get<std::uint64_t>() > 0xFFFFFFFFu)
        return false;
    value = found->get<unsigned>();
    return true;
}

bool ParseParameter(const Json& item, std::size_t position, SetParameter& parameter, std::string& why) {
    const std::string where = "parameter " + std::to_string(position + 1);
    if (!item.is_object()) return why = where + " is not an object", false;
    unsigned number = 0;
    if (!ReadUnsigned(item, "number", number)) return why = where + " has no number", false;
    const SpaceNumber* known = FindReadable(static_cast<int>(number));
    if (known == nullptr) return why = std::to_string(number) + " is not a readable parameter number", false;
    const std::string name = std::to_string(number);
    parameter.number = known->number;

    const auto writable = item.find("writable");
    if (writable == item.end() || !writable->is_boolean())
        return why = name + " does not say if it is writable", false;
    parameter.writable = writable->get<bool>();
    if (parameter.writable && known->step == RestoreStep::None)
        return why = name + " is marked writable, but restore never writes it (" +
                     (known->note != nullptr ? known->note : "it is read only") + ")",
               false;

    const auto refused = item.find("refused");
    if (refused != item.end()) {
        unsigned code = 0;
        if (!refused->is_object() || !ReadUnsigned(*refused, "code", code))
            return why = name + ": 'refused' holds no outcome code", false;
        parameter.read = false;
        parameter.failure.outcome = static_cast<qvtdevice::Outcome>(code);
        const auto text = refused->find("text");
        if (text != refused->end() && text->is_string()) parameter.failure.text = text->get<std::string>();
        return true;
    }
    const auto kind = item.find("kind");
    if (kind == item.end() || !kind->is_string() || kind->get<std::string>() != KindName(known->kind))
        return why = name + ": a read of " + name + " gives a " + KindName(known->kind) + ", the file says " +
                     (kind != item.end() && kind->is_string() ? "'" + kind->get<std::string>() + "'"
                                                              : std::string("no kind")),
               false;
    const auto value = item.find("value");
    if (value == item.end() || !value->is_number_unsigned() ||
        value->get<std::uint64_t>() > Largest(known->kind))
        return why = name + ": " + (value == item.end() ? std::string("no value") : value->dump()) +
                     " is no value of a " + KindName(known->kind),
               false;
    parameter.read = true;
    parameter.value.kind = known->kind;
    parameter.value.bits = value->get<std::uint32_t>();
    // What restore writes must fit the field the write sets (2002 holds 1 bit), as the write checks it.
    if (parameter.writable) {
        const auto checked =
            qvtdevice::CheckWrite(parameter.number, parameter.value.bits, parameter.value.kind);
        if (!checked.ok()) return why = name + ": " + checked.text, false;
    }
    return true;
}

// How deep the arrays and objects of a JSON text nest, counted over its bytes (brackets inside strings
// do not count), stopping at the first that goes beyond limit: a parsed text is held as a tree, and each
// level of it costs stack where it is copied and taken apart.
int NestingDepth(const std::string& text, int limit) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) break;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

} // namespace

std::string ToJsonText(const ParameterSet& set) {
    const Json drive = {{"variant", set.drive.variant},
                        {"firmware_series", set.drive.firmwareSeries},
                        {"firmware_revision", set.drive.firmwareRevision},
                        {"history_size", set.drive.historySize}};
    std::string text = "{\n";
    text += "  \"format\": " + Compact(kParameterSetFormat) + ",\n";
    text += "  \"version\": " + std::to_string(kParameterSetVersion) + ",\n";
    text += "  \"drive\": " + Compact(drive) + ",\n";
    text += "  \"time\": " + Compact(set.time) + ",\n";
    text += "  \"parameters\": [";
    const char* separator = "\n";
    for (const SetParameter& parameter : set.parameters) {
        Json item = {{"number", parameter.number}};
        if (parameter.read) {
            item["kind"] = KindName(parameter.value.kind);
            item["value"] = parameter.value.bits;
        }
        item["writable"] = parameter.writable;
        const SpaceNumber* known = FindReadable(parameter.number);
        if (known != nullptr && known->note != nullptr) item["note"] = known->note;
        if (!parameter.read) item["refused"] = OutcomeJson(parameter.failure);
        text += separator + std::string("    ") + Compact(item);
        separator = ",\n";
    }
    text += "\n  ]\n}\n";
    return text;
}

bool ParseParameterSet(const std::string& text, ParameterSet& set, std::string& why) {
    if (NestingDepth(text, kDeepestParameterSet) > kDeepestParameterSet)
        return why = "not a parameter set: its JSON nests deeper than " +
                     std::to_string(kDeepestParameterSet) + " levels",
               false;
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::exception& e) {
        why = std::string("not JSON: ") + e.what();
        return false;
    }
    if (!root.is_object()) return why = "not a parameter set: the file holds no JSON object", false;
    const auto format = root.find("format");
    if (format == root.end() || !format->is_string())
        return why = std::string("not a parameter set: no \"format\": \"") + kParameterSetFormat + "\"",
               false;
    if (format->get<std::string>() != kParameterSetFormat)
        return why = "not a parameter set: its format is '" + format->get<std::string>() + "', not '" +
                     kParameterSetFormat + "'",
               false;
    unsigned version = 0;
    if (!ReadUnsigned(root, "version", version) || version == 0)
        return why = "the parameter set has no version", false;
    if (version > static_cast<unsigned>(kParameterSetVersion))
        return why = "version " + std::to_string(version) +
                     " of the parameter-set format; this qvt reads version " +
                     std::to_string(kParameterSetVersion),
               false;

    const auto drive = root.find("drive");
    if (drive == root.end() || !drive->is_object() || !drive->contains("variant") ||
        !(*drive)["variant"].is_string())
        return why = "the parameter set does not name the drive's variant", false;
    set.drive.variant = (*drive)["variant"].get<std::string>();
    ReadUnsigned(*drive, "firmware_series", set.drive.firmwareSeries);
    ReadUnsigned(*drive, "firmware_revision", set.drive.firmwareRevision);
    // Older sets name the history's size "history_records".
    ReadUnsigned(*drive, "history_records", set.drive.historySize);
    ReadUnsigned(*drive, "history_size", set.drive.historySize);
    if (const auto time = root.find("time"); time != root.end() && time->is_string())
        set.time = time->get<std::string>();

    const auto parameters = root.find("parameters");
    if (parameters == root.end() || !parameters->is_array())
        return why = "the parameter set has no list of parameters", false;
    std::set<int> seen;
    set.parameters.clear();
    for (std::size_t i = 0; i < parameters->size(); ++i) {
        SetParameter parameter;
        if (!ParseParameter((*parameters)[i], i, parameter, why)) return false;
        if (!seen.insert(parameter.number).second)
            return why = std::to_string(parameter.number) + " is in the file twice", false;
        set.parameters.push_back(std::move(parameter));
    }
    std::sort(set.parameters.begin(), set.parameters.end(),
              [](const SetParameter& a, const SetParameter& b) { return a.number < b.number; });
    return true;
}

} // namespace qvt
