#pragma once

// The process's standard streams: how they are made safe before the run,
// and how bytes reach them.

#include "platform/file_system.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tessam::platform {

// The files this run's own reports go to, where they are files; no script
// may be read from or replaced by them.
struct ReportFiles {
    FileIdentity output = noFileIdentity;
    FileIdentity error = noFileIdentity;
};

// Before anything else: standard input, output and error that are closed are
// opened on nothing, so that no script or copy can take their place (and a
// closed standard output counts as reports that could not be written); a
// write to a pipe that was closed fails instead of ending the process.
ReportFiles prepareStandardStreams();

// On Windows a console, not any character device (NUL is one).
bool standardOutputIsTerminal();
bool standardErrorIsTerminal();

// Hands `size` bytes to standard output, all of them or an error: to a
// console as the characters they stand for in the process code page, so that
// every name shows right whatever code page the console is set to; anywhere
// else exactly as they are. A character that the bytes end part way into is
// held back and goes out with the write that completes it.
bool writeStandardOutput(const char* data, std::size_t size, std::string& error);

// False when the text could not be written; a standard error that was
// closed has been given nothing to write to, which takes every byte.
bool writeStandardError(std::string_view text);

} // namespace tessam::platform
