#pragma once

namespace tessam::platform {

// Tells a run whether it was asked to stop: 0 while it may go on; once it
// was interrupted, the exit status to end with: 130 for Ctrl-C, 143 for a
// request to stop, 129 for a hang-up.
class Interruptions {
public:
    virtual ~Interruptions() = default;
    virtual int status() const = 0;
};

// The process's own: once one is made, an interruption (Ctrl-C, or a
// request to stop) is only noted, so that the run can put the script in
// hand in order before it ends; and no signal ends the process for a write
// that fails.
class ProcessInterruptions final : public Interruptions {
public:
    ProcessInterruptions();
    int status() const override;
};

// Whether the process was interrupted since it began to note interruptions:
// for a wait of the platform's own (another run's lock) to end on it.
bool interruptionNoted();

} // namespace tessam::platform
