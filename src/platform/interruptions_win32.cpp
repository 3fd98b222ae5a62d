#include "platform/interruptions.h"

#include "platform/win32_support.h"

#include <atomic>

namespace tessam::platform {

using win32::calls;
namespace {

std::atomic<int> interruption{0};

// The system calls this on a thread of its own.
BOOL WINAPI noteConsoleEvent(DWORD event) {
    bool keyboard = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    int expected = 0;
    interruption.compare_exchange_strong(expected, keyboard ? 130 : 143);
    if (!keyboard) {
        // A closing console, a log-off or a shutdown ends the process as soon
        // as this returns. Waiting lets the main thread put the script in
        // hand in order and end the process itself; the system still ends
        // it after its own time limit.
        calls().Sleep(INFINITE);
    }
    return TRUE;
}

} // namespace

ProcessInterruptions::ProcessInterruptions() {
    // Once for the process, however many are made: a handler added twice
    // would be called twice for each event.
    [[maybe_unused]] static const bool installed =
        calls().SetConsoleCtrlHandler(noteConsoleEvent, TRUE) != FALSE;
}

bool interruptionNoted() { return interruption.load(std::memory_order_relaxed) != 0; }

int ProcessInterruptions::status() const { return interruption.load(std::memory_order_relaxed); }

} // namespace tessam::platform
