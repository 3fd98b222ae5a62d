#pragma once

#include <string>

namespace tessam::platform {

// The separator placed between a folder path and an entry name.
extern const char pathSeparator;

// Every character that may separate the parts of a path the user typed.
extern const char* const pathSeparators;

// True where every line written ends in CR LF, whatever the line read ended in.
extern const bool writesCrLfLineEnds;

// True where the file systems take names that differ only in letter case
// for one name.
extern const bool namesIgnoreCase;

// Whether the real place `place` is `folder` or lies below it, a whole part
// of the path at a time (`/mod2` does not lie within `/mod`); both as
// FileSystem::realPath gives them. Names are compared as the platform's
// file systems compare them: without regard to case on Windows.
bool placeLiesWithin(const std::string& place, const std::string& folder);

// The folder a path as typed names a file in: "." for a bare name.
std::string containingFolder(const std::string& path);

} // namespace tessam::platform
