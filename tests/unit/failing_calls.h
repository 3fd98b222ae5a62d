#pragma once

// The POSIX system-call table with every entry replaced by one that counts
// its uses and fails the use it is told to, as the system would: -1 (or the
// call's own failure value) with the errno given. EINTR makes it an
// interruption: the one use fails, and the code's retry reaches the real
// call.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tessam::testing {

struct CallEntry {
    const char* name;
    // The errno the call gives for a failure the tool meets on a disk.
    int failure;
    // Whether the tool makes the call again when a signal interrupts it, so
    // that an interruption costs the step nothing.
    bool retried;
    // Made once a process, where it is first wanted (a signal's handler
    // installed): a step that is not the process's first makes none.
    bool oncePerProcess;
};

// The entries a step may be failed at, in the table's order.
const std::vector<CallEntry>& callEntries();

class FailingCalls {
public:
    // Every entry counts its uses from here on.
    FailingCalls();
    // The real calls come back.
    ~FailingCalls();
    FailingCalls(const FailingCalls&) = delete;
    FailingCalls& operator=(const FailingCalls&) = delete;

    // The `use`-th use (from 1) of entry `entry` (an index of callEntries)
    // fails with `code`.
    void fail(std::size_t entry, int use, int code);
    // Each entry's uses so far, in callEntries' order.
    std::vector<int> uses() const;
    // Whether the failure asked for was made.
    bool failed() const;

private:
    class Replaced;
    std::vector<std::unique_ptr<Replaced>> replaced_;
};

} // namespace tessam::testing
