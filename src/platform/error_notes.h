#pragma once

#include "platform/report_sink.h"

#include <string>
#include <string_view>

namespace tessam::platform {

// Notes onto standard error, each as it comes: they say what a run is
// about to do, and are not among its reports.
class ErrorNotes final : public ReportSink {
public:
    void print(std::string_view text) override;
    void flush() override {}
};

// A failure on one file or folder as the run tells it: the path, then the
// reason.
inline std::string describeFailure(std::string_view path, std::string_view reason) {
    std::string described;
    described.reserve(path.size() + 2 + reason.size());
    described.append(path).append(": ").append(reason);
    return described;
}

} // namespace tessam::platform
