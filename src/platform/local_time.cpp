#include "platform/local_time.h"

#include <ctime>

namespace tessam::platform {

std::int64_t secondsNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

CalendarTime localCalendarTime(std::int64_t when) {
    const auto moment = static_cast<std::time_t>(when);
    std::tm parts{};
    // The thread-safe forms: the C library's own one is shared.
#ifdef _WIN32
    const bool known = ::localtime_s(&parts, &moment) == 0;
#else
    const bool known = ::localtime_r(&moment, &parts) != nullptr;
#endif
    if (!known) {
        return {};
    }
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

} // namespace tessam::platform
