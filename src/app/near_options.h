#pragma once

// The options an argument that is none was probably meant as: "-sped",
// "-Speed", "--speed", "-speed=2", "-speed2", and the help text's
// "-angaccel".

#include <string>
#include <string_view>
#include <vector>

namespace tessam {

struct NearOptions {
    // The options it is nearest to, without their dash; none where it is
    // near no option.
    std::vector<std::string> names;
    // Why it is no option, one reason after another, or empty.
    std::string reasons;
    // The multiplier written into it, after a '=' or a blank or right after
    // the name, if any.
    std::string value;
};

NearOptions findNearOptions(std::string_view argument);

// Whether `argument` begins as an option does: with a '-', or with one of the
// dashes a word processor or web page puts in its place (an en dash before
// "speed").
bool beginsWithDash(std::string_view argument);

// Each name as the command it stands for, with `value` as its multiplier:
// "\"-speed 3\"", "\"-accel 2\" or \"-aaccel 2\"".
std::string suggestedCommands(const std::vector<std::string>& names, std::string_view value);

// How far apart two words are: the fewest letters inserted, removed,
// replaced or swapped with the next one to make one the other.
int editDistance(std::string_view from, std::string_view to);

} // namespace tessam
