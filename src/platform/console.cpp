#include "platform/platform.h"

#include <cstdio>

namespace tessam::platform {

void writeConsole(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

} // namespace tessam::platform
