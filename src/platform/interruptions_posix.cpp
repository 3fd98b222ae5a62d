#include "platform/interruptions.h"
#include "platform/system_calls_posix.h"

#include <csignal>

namespace tessam::platform {
namespace {

using posix::calls;

volatile std::sig_atomic_t caughtSignal = 0;

extern "C" void noteSignal(int number) {
    if (caughtSignal == 0) {
        caughtSignal = number;
    }
}

void catchSignal(int number) {
    struct sigaction current {};
    // Started with the signal ignored (in the background, under nohup): the
    // caller wants it to stay that way.
    if (calls.sigaction(number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls: a Ctrl-C must not turn a read or write into a failure
    // of the script it belongs to.
    action.sa_flags = SA_RESTART;
    calls.sigaction(number, &action, nullptr);
}

} // namespace

ProcessInterruptions::ProcessInterruptions() {
    [[maybe_unused]] static const bool caught = [] {
        catchSignal(SIGINT);
        catchSignal(SIGTERM);
        // Closing the terminal ends the run as a request to stop does.
        catchSignal(SIGHUP);
        // Past a file size limit (ulimit -f) a write would otherwise end the
        // process mid-script; ignored, the write fails with EFBIG and only
        // that script is given up.
        calls.signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
}

bool interruptionNoted() { return caughtSignal != 0; }

int ProcessInterruptions::status() const {
    int number = caughtSignal;
    return number == 0 ? 0 : 128 + number;
}

} // namespace tessam::platform
