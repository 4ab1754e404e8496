#include "tools/qvt/Output.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace qvt {

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string JsonKey(std::string name) {
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
}

std::string Hex(std::uint32_t value, int digits) {
    return fmt::format("0x{:0{}X}", value, digits);
}

std::string UtcTimestamp(std::chrono::system_clock::time_point when) {
    const auto sinceEpoch = when.time_since_epoch();
    const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
    const long long millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
    const std::tm* utc = std::gmtime(&seconds); // qvt is single-threaded where it asks the time
    if (utc == nullptr) return {};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc->tm_year + 1900, utc->tm_mon + 1,
                       utc->tm_mday, utc->tm_hour, utc->tm_min, utc->tm_sec, millis);
}

void Table::AddColumn(std::string name, bool rightAligned) {
    columns_.push_back({std::move(name), rightAligned});
}

void Table::AddRow(std::vector<Cell> cells) {
    cells.resize(columns_.size());
    rows_.push_back(std::move(cells));
}

std::string Table::ToText() const {
    std::vector<std::size_t> widths;
    std::vector<bool> shown;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        std::size_t width = columns_[c].name.size();
        bool any = false;
        for (const auto& row : rows_) {
            width = std::max(width, row[c].text.size());
            any = any || !row[c].text.empty();
        }
        widths.push_back(width);
        shown.push_back(any);
    }
    const auto line = [&](auto cellText) {
        std::string out;
        std::size_t pending = 0; // spaces owed to the cell before, dropped at the line's end
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            if (!shown[c]) continue;
            const std::string text = cellText(c);
            const std::size_t pad = widths[c] - text.size();
            out.append(pending, ' ');
            if (columns_[c].rightAligned) {
                out.append(pad, ' ');
                out += text;
                pending = 2;
            } else {
                out += text;
                pending = pad + 2;
            }
        }
        // A column left out at the end of a row leaves no spaces behind.
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        return out + "\n";
    };
    std::string out = line([&](std::size_t c) { return columns_[c].name; });
    for (const auto& row : rows_)
        out += line([&](std::size_t c) { return row[c].text; });
    return out;
}

std::string Table::ToCsv() const {
    std::string out;
    for (std::size_t c = 0; c < columns_.size(); ++c)
        out += (c == 0 ? "" : ",") + CsvField(columns_[c].name);
    out += "\n";
    for (const auto& row : rows_) {
        for (std::size_t c = 0; c < columns_.size(); ++c)
            out += (c == 0 ? "" : ",") + CsvField(row[c].text);
        out += "\n";
    }
    return out;
}

Json Table::ToJson() const {
    Json rows = Json::array();
    for (const auto& row : rows_) {
        Json object = Json::object();
        for (std::size_t c = 0; c < columns_.size(); ++c)
            if (!row[c].json.is_null()) object[columns_[c].name] = row[c].json;
        rows.push_back(std::move(object));
    }
    return rows;
}

void Record::Add(std::string name, std::string text, Json json) {
    fields_.push_back({std::move(name), Cell{std::move(text), std::move(json)}});
}

std::string Record::ToText() const {
    std::size_t width = 0;
    for (const auto& field : fields_)
        width = std::max(width, field.first.size());
    std::string out;
    for (const auto& field : fields_)
        out += field.first + std::string(width - field.first.size() + 2, ' ') + field.second.text + "\n";
    return out;
}

std::string Record::ToCsv() const {
    std::string names, values;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        names += (i == 0 ? "" : ",") + CsvField(fields_[i].first);
        values += (i == 0 ? "" : ",") + CsvField(fields_[i].second.text);
    }
    return names + "\n" + values + "\n";
}

Json Record::ToJson() const {
    Json object = Json::object();
    for (const auto& field : fields_)
        if (!field.second.json.is_null()) object[JsonKey(field.first)] = field.second.json;
    return object;
}

void Print(const Table& table, Format format) {
    switch (format) {
    case Format::Text:
        std::fputs(table.ToText().c_str(), stdout);
        break;
    case Format::Csv:
        std::fputs(table.ToCsv().c_str(), stdout);
        break;
    case Format::Json:
        std::fputs((table.ToJson().dump(2) + "\n").c_str(), stdout);
        break;
    }
}

} // namespace qvt
