#include "platform/posix_support.h"
#include "platform/standard_streams.h"

namespace tessam::platform {
namespace {

using posix::calls;

// Standard output was closed when the run began, and has /dev/null now.
bool outputWasClosed = false;

FileIdentity identityOfDescriptor(int fd) {
    struct stat status {};
    if (calls.fstat(fd, &status) != 0) {
        return noFileIdentity;
    }
    return posix::identityOf(status);
}

} // namespace

ReportFiles prepareStandardStreams() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (calls.fcntl(fd, F_GETFD, 0) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor, which is this one.
        const int opened = calls.open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        if (opened >= 0 && opened != fd) {
            calls.dup2(opened, fd);
            calls.close(opened);
        }
        outputWasClosed = outputWasClosed || fd == STDOUT_FILENO;
    }
    calls.signal(SIGPIPE, SIG_IGN);
    return {identityOfDescriptor(STDOUT_FILENO), identityOfDescriptor(STDERR_FILENO)};
}

bool standardOutputIsTerminal() { return calls.isatty(STDOUT_FILENO) != 0; }

bool standardErrorIsTerminal() { return calls.isatty(STDERR_FILENO) != 0; }

// A terminal too gets the bytes as they are: it reads them in the locale's
// character set, which is the one the names came in.
bool writeStandardOutput(const char* data, std::size_t size, std::string& error) {
    if (outputWasClosed) {
        error = posix::errorText(EBADF);
        return false;
    }
    return posix::writeAll(STDOUT_FILENO, {data, size}, error);
}

bool writeStandardError(std::string_view text) {
    // Nothing is left to tell the reason to.
    std::string ignored;
    return posix::writeAll(STDERR_FILENO, text, ignored);
}

} // namespace tessam::platform
