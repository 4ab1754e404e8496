// The three forms of every result: an aligned table for people, CSV and JSON for programs. A command
// fills a Table (rows of cells, each with its text and its JSON value) and prints it in the form asked.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace qvt {

using Json = nlohmann::ordered_json;

enum class Format { Text, Csv, Json };

struct Cell {
    std::string text;
    Json json; // null: left out of the JSON object
};

class Table {
public:
    // A right-aligned column suits numbers.
    void AddColumn(std::string name, bool rightAligned = false);
    void AddRow(std::vector<Cell> cells);
    bool Empty() const { return rows_.empty(); }

    // Columns whose every cell is empty are left out of the text form.
    std::string ToText() const;
    // The text and CSV forms a line at a time, for a table printed while its rows come in: each text line
    // is laid out by the rows the table holds when it is asked, so those rows are added first and their
    // last column is set as it comes (SetCell).
    std::string TextHeader() const;
    std::string TextRow(std::size_t row) const;
    std::string CsvHeader() const;
    std::string CsvRow(std::size_t row) const;
    void SetCell(std::size_t row, std::size_t column, Cell cell);
    std::size_t Rows() const { return rows_.size(); }
    std::string ToCsv() const;
    Json ToJson() const;

private:
    struct Column {
        std::string name;
        bool rightAligned;
    };
    // The width of each column in the text form, 0 for one left out.
    std::vector<std::size_t> Widths() const;
    std::string TextLine(const std::vector<std::size_t>& widths, const std::vector<std::string>& texts) const;

    std::vector<Column> columns_;
    std::vector<std::vector<Cell>> rows_;
};

// Name and value lines for one thing (the identification): aligned "name  value" lines, a CSV header and
// row, or one JSON object.
class Record {
public:
    void Add(std::string name, std::string text, Json json);
    std::string ToText() const;
    std::string ToCsv() const;
    Json ToJson() const;

private:
    std::vector<std::pair<std::string, Cell>> fields_;
};

std::string CsvField(const std::string& text);
// A name as a JSON key: "firmware series" becomes firmware_series.
std::string JsonKey(std::string name);
// Prints the table in the form.
void Print(const Table& table, Format format);
// Prints the text on stdout as it is.
void PrintText(const std::string& text);
std::string Hex(std::uint32_t value, int digits);
// ISO 8601 in UTC to the millisecond, as the frame trace writes it: "2026-12-24T11:55:11.123Z".
std::string UtcTimestamp(std::chrono::system_clock::time_point when);

} // namespace qvt
