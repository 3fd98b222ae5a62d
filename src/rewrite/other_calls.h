#pragma once

// The calls of scaled setters on a line other than the one it is rewritten
// for, each left as it is with a Skipped line, and how each is named there.

#include "settings/setting_table.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tessam {

// How the line's call is named when it is not split into its parts: the text before its '.',
// from where names begin.
std::string_view lineCallSubject(std::string_view text, std::size_t nameStart, std::size_t dot);

// Gives every '.' setter '(' of a scaled setter on the line other than the
// line's own call a Skipped line: the '(' of the line's call is at `open`,
// and the first '(' to look at is `paren`, whose setter name may begin at
// `nameFloor` at the earliest. Names from the line's start begin at
// `nameStart`. Returns how many there were.
int reportOtherCalls(std::string_view text, std::size_t nameStart, std::size_t open,
                     std::size_t paren, std::size_t nameFloor, bool holdsNul,
                     const SettingTable& table, std::string& report);

} // namespace tessam
