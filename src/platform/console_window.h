#pragma once

// The window a run may have been given on its own: how its command line was
// split, and whether the console it writes to was made for it alone, so
// that it closes as the program ends.

#include <string_view>

namespace tessam::platform {

// True where a program splits its own command line by the Windows rules:
// only double quotes group words, and a backslash before a double quote
// keeps that quote in the text.
extern const bool readsWindowsQuoting;

// The console was made for this process and no other is attached to it (a
// double click in Explorer, a folder dropped onto the program), and a key
// can be read from it: the window goes when the program ends. Never on
// POSIX, where a terminal outlives what runs in it.
bool aloneInOwnConsole();

// Says on standard error that `programName` is a command-line program and
// how to start it from a Command Prompt, then waits for a key. Only where
// aloneInOwnConsole(); `endLineFirst` when the output so far ends part way
// into a line.
void holdOwnConsole(std::string_view programName, bool endLineFirst);

} // namespace tessam::platform
