#include "app/console.h"

#include "platform/standard_streams.h"

#include <array>
#include <cstring>

namespace tessam {
namespace {

// Large enough that a script's reports normally leave in one write.
constexpr std::size_t consoleCapacity = 64 * 1024;

struct Console {
    std::array<char, consoleCapacity> buffer;
    std::size_t used = 0;
    // A terminal shows progress as it happens.
    bool immediate = platform::standardOutputIsTerminal();
    bool failed = false;
    std::string failure;
};

Console& console() {
    static Console instance;
    return instance;
}

void emit(Console& out, const char* data, std::size_t size) {
    if (out.failed || size == 0) {
        return;
    }
    std::string error;
    if (!platform::writeStandardOutput(data, size, error)) {
        // The run goes on as it would have; what it says is lost from here.
        out.failed = true;
        out.failure = error;
    }
}

} // namespace

void writeConsole(std::string_view text) {
    Console& out = console();
    if (out.failed) {
        return;
    }
    if (text.size() > out.buffer.size() - out.used) {
        flushConsole();
        if (text.size() > out.buffer.size()) {
            emit(out, text.data(), text.size());
            return;
        }
    }
    std::memcpy(out.buffer.data() + out.used, text.data(), text.size());
    out.used += text.size();
    if (out.immediate) {
        flushConsole();
    }
}

void flushConsole() {
    Console& out = console();
    emit(out, out.buffer.data(), out.used);
    out.used = 0;
}

void ConsoleReports::print(std::string_view text) { writeConsole(text); }

void ConsoleReports::flush() { flushConsole(); }

bool consoleWasWritten(std::string& failure) {
    flushConsole();
    const Console& out = console();
    failure = out.failure;
    return !out.failed;
}

} // namespace tessam
