#include "platform/system_calls_win32.h"

namespace tessam::platform::win32 {

// Made at its first use, so that a call made while the process's other
// statics are set up, or taken down, finds it whole; it holds only
// pointers, so nothing of it is ever torn down.
SystemCalls& calls() {
    static SystemCalls table;
    return table;
}

} // namespace tessam::platform::win32
