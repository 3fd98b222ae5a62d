#include "platform/posix_support.h"
#include "platform/standard_streams.h"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

namespace tessam::platform {
namespace {

// Standard output was closed when the run began: it has been given
// /dev/null, and every report counts as not written.
bool outputWasClosed = false;

FileIdentity identityOfDescriptor(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return noFileIdentity;
    }
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

bool writeAllTo(int fd, const char* data, std::size_t size, std::string& error) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = posix::errorText(errno);
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

ReportFiles prepareStandardStreams() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor, which is this one.
        int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
        outputWasClosed = outputWasClosed || fd == STDOUT_FILENO;
    }
    ::signal(SIGPIPE, SIG_IGN);
    return {identityOfDescriptor(STDOUT_FILENO), identityOfDescriptor(STDERR_FILENO)};
}

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

// A terminal too gets the bytes as they are: it reads them in the locale's
// character set, which is the one the names came in.
bool writeStandardOutput(const char* data, std::size_t size, std::string& error) {
    if (outputWasClosed) {
        error = posix::errorText(EBADF);
        return false;
    }
    return writeAllTo(STDOUT_FILENO, data, size, error);
}

bool writeStandardError(std::string_view text) {
    // Nothing is left to tell the reason to.
    std::string ignored;
    return writeAllTo(STDERR_FILENO, text.data(), text.size(), ignored);
}

} // namespace tessam::platform
