#pragma once

// The system's clock and time zone, for the times a journal records and
// shows.

#include <cstdint>

namespace tessam::platform {

// A moment as the calendar and clock of this system's time zone show it.
struct CalendarTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
};

// Seconds since 1970 (UTC), now.
std::int64_t secondsNow();

// `when` (seconds since 1970, UTC) in the local time zone; 1970-01-01
// 00:00:00 where the system cannot tell.
CalendarTime localCalendarTime(std::int64_t when);

} // namespace tessam::platform
