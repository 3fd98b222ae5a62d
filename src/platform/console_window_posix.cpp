#include "platform/console_window.h"

#include <unistd.h>

namespace tessam::platform {

const bool readsWindowsQuoting = false;

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

bool aloneInOwnConsole() { return false; }

void holdOwnConsole(std::string_view, bool) {}

} // namespace tessam::platform
