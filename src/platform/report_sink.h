#pragma once

#include <string_view>

namespace tessam::platform {

// Where a run's reports go. They are held until the script in hand is done
// with, so that each script's reports reach the log in one piece.
class ReportSink {
public:
    virtual ~ReportSink() = default;
    virtual void print(std::string_view text) = 0;
    // Hands on everything printed so far.
    virtual void flush() = 0;
};

} // namespace tessam::platform
