#include "platform/console_window.h"

namespace tessam::platform {

const bool readsWindowsQuoting = false;

bool aloneInOwnConsole() { return false; }

void holdOwnConsole(std::string_view, bool) {}

} // namespace tessam::platform
