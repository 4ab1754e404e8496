#include "tools/qvt/PortList.h"

#include "qvtdevice/Drive.h"
#include "tools/qvt/ExitCodes.h"

#include <cstdio>
#include <string>

namespace qvt {

int ListPorts(Format format) {
    const auto listed = qvtdevice::Ports();
    if (!listed.ok()) {
        std::fprintf(stderr, "qvt: %s\n", listed.text.c_str());
        return kExitRefused;
    }
    Table table;
    table.AddColumn("device");
    table.AddColumn("com");
    table.AddColumn("description");
    table.AddColumn("usb");
    table.AddColumn("maker");
    table.AddColumn("product");
    table.AddColumn("serial");
    table.AddColumn("latency", true);
    table.AddColumn("options");
    table.AddColumn("stable names");
    const auto cell = [](const std::string& text) { return Cell{text, text.empty() ? Json() : Json(text)}; };
    for (const qvtdevice::SerialPort& port : listed.value) {
        std::string usb;
        if (port.usbVendor >= 0) {
            char text[16];
            std::snprintf(text, sizeof text, "%04x:%04x", port.usbVendor & 0xFFFF, port.usbProduct & 0xFFFF);
            usb = text;
        }
        const Cell latency = port.latencyTimerMs < 0 ? Cell{}
                                                     : Cell{std::to_string(port.latencyTimerMs) + " ms",
                                                            Json(port.latencyTimerMs)};
        std::string names;
        for (const std::string& name : port.stableNames)
            names += (names.empty() ? "" : " ") + name;
        const Cell stable{names, port.stableNames.empty() ? Json() : Json(port.stableNames)};
        table.AddRow({cell(port.device), cell(port.com), cell(port.description), cell(usb), cell(port.maker),
                      cell(port.product), cell(port.serial), latency, cell(port.options), stable});
    }
    switch (format) {
    case Format::Text:
        if (table.Empty())
            PrintText("no serial ports found\n");
        else
            PrintText(table.ToText());
        break;
    case Format::Csv:
        PrintText(table.ToCsv());
        break;
    case Format::Json:
        PrintText(table.ToJson().dump(2) + "\n");
        break;
    }
    return kExitSuccess;
}

} // namespace qvt
