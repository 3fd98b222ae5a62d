#pragma once

namespace tessam::platform {

// The separator placed between a folder path and an entry name.
extern const char pathSeparator;

// Every character that may separate the parts of a path the user typed.
extern const char* const pathSeparators;

// True where every line written ends in CR LF, whatever the line read ended in.
extern const bool writesCrLfLineEnds;

} // namespace tessam::platform
