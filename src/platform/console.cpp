#include "platform/platform.h"

#include <cstdio>

namespace tessam::platform {

void writeConsole(std::string_view text) {
    // Redirected, the reports (one for every few lines of a script) would
    // otherwise leave in pieces of the file system's block size; a terminal
    // keeps its line buffering, so that progress shows as it happens.
    static char buffer[64 * 1024];
    static const bool buffered = [] {
        return !standardOutputIsTerminal() &&
               std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer) == 0;
    }();
    (void)buffered;
    // A report that cannot be written has nowhere else to go; the run goes on.
    std::string error;
    writeStandardOutput(text.data(), text.size(), error);
}

} // namespace tessam::platform
