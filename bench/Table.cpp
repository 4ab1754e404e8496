#include "bench/Table.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace bench {

std::string Format(const char* format, double value) {
    if (value < 0) return "n/a";
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Verdict(bool known, bool met) {
    return !known ? "n/a" : met ? "met" : "missed";
}

void PrintTable(const std::vector<Row>& rows) {
    std::size_t widths[6] = {6, 5, 6, 5, 4, 8};
    const auto cellsOf = [](const Row& row) {
        return std::vector<const std::string*>{&row.figure, &row.value, &row.anchor,
                                               &row.ratio,  &row.goal,  &row.verdict};
    };
    const Row head{"figure", "value", "anchor", "ratio", "goal", "met"};
    const auto widen = [&](const Row& row) {
        for (int i = 0; i < 6; ++i)
            widths[i] = std::max(widths[i], cellsOf(row)[i]->size());
    };
    widen(head);
    for (const Row& row : rows)
        widen(row);
    const auto print = [&](const Row& row) {
        const auto cells = cellsOf(row);
        std::printf("|");
        for (int i = 0; i < 6; ++i)
            std::printf(" %-*s |", static_cast<int>(widths[i]), cells[i]->c_str());
        std::printf("\n");
    };
    print(head);
    std::printf("|");
    for (std::size_t width : widths)
        std::printf("%s|", std::string(width + 2, '-').c_str());
    std::printf("\n");
    for (const Row& row : rows)
        print(row);
}

double Median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(file >> one >> five >> fifteen)) return "unknown";
    return one + " " + five + " " + fifteen;
}

} // namespace bench
