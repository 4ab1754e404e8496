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

std::vector<std::size_t> Table::Widths() const {
    std::vector<std::size_t> widths;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        std::size_t width = columns_[c].name.size();
        bool any = false;
        for (const auto& row : rows_) {
            width = std::max(width, row[c].text.size());
            any = any || !row[c].text.empty();
        }
        widths.push_back(any ? width : 0);
    }
    return widths;
}

std::string Table::TextLine(const std::vector<std::size_t>& widths,
                            const std::vector<std::string>& texts) const {
    std::string out;
    std::size_t pending = 0; // spaces owed to the cell before, dropped at the line's end
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        if (widths[c] == 0) continue;
        const std::string& text = texts[c];
        const std::size_t pad = widths[c] > text.size() ? widths[c] - text.size() : 0;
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
}

std::string Table::TextHeader() const {
    std::vector<std::string> names;
    for (const Column& column : columns_)
        names.push_back(column.name);
    return TextLine(Widths(), names);
}

std::string Table::TextRow(std::size_t row) const {
    std::vector<std::string> texts;
    for (const Cell& cell : rows_[row])
        texts.push_back(cell.text);
    return TextLine(Widths(), texts);
}

std::string Table::ToText() const {
    const std::vector<std::size_t> widths = Widths();
    std::vector<std::string> texts;
    for (const Column& column : columns_)
        texts.push_back(column.name);
    std::string out = TextLine(widths, texts);
    for (const auto& row : rows_) {
        for (std::size_t c = 0; c < columns_.size(); ++c)
            texts[c] = row[c].text;
        out += TextLine(widths, texts);
    }
    return out;
}

std::string Table::CsvHeader() const {
    std::string out;
    for (std::size_t c = 0; c < columns_.size(); ++c)
        out += (c == 0 ? "" : ",") + CsvField(columns_[c].name);
    return out + "\n";
}

std::string Table::CsvRow(std::size_t row) const {
    std::string out;
    for (std::size_t c = 0; c < columns_.size(); ++c)
        out += (c == 0 ? "" : ",") + CsvField(rows_[row][c].text);
    return out + "\n";
}

std::string Table::ToCsv() const {
    std::string out = CsvHeader();
    for (std::size_t row = 0; row < rows_.size(); ++row)
        out += CsvRow(row);
    return out;
}

void Table::SetCell(std::size_t row, std::size_t column, Cell cell) {
    rows_[row][column] = std::move(cell);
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

void PrintText(const std::string& text) {
    std::fputs(text.c_str(), stdout);
}

} // namespace qvt
