#pragma once

#include "platform/report_sink.h"

#include <string>
#include <string_view>

namespace tessam {

// Standard output, buffered until flushConsole (at once on a terminal). Once
// a write fails, nothing more is written there.
void writeConsole(std::string_view text);
void flushConsole();

// After the last flush: false, with the system's words for the first
// failure, when some output could not be written.
bool consoleWasWritten(std::string& failure);

// A run's reports onto standard output.
class ConsoleReports final : public platform::ReportSink {
public:
    void print(std::string_view text) override;
    void flush() override;
};

} // namespace tessam
