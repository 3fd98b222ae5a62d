#pragma once

#include "platform/report_sink.h"

namespace tessam {

// Notes onto standard error, each as it comes: they say what a run is
// about to do, and are not among its reports.
class ErrorNotes final : public platform::ReportSink {
public:
    void print(std::string_view text) override;
    void flush() override {}
};

} // namespace tessam
