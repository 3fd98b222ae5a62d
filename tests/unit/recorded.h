#pragma once

// What the unit tests record of a run alike: the notes it gives, and the
// length and hash a record keeps of some bytes.

#include "platform/content_hash.h"
#include "platform/file_system.h"
#include "platform/report_sink.h"

#include <string>
#include <string_view>

namespace tessam::testing {

class Notes final : public platform::ReportSink {
public:
    void print(std::string_view text) override { printed += text; }
    void flush() override {}
    std::string printed;
};

inline platform::ContentSum sumOf(const std::string& bytes) {
    platform::ContentHash hash;
    hash.add(bytes.data(), bytes.size());
    return {hash.length(), hash.value()};
}

} // namespace tessam::testing
