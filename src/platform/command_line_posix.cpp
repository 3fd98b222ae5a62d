#include "platform/command_line.h"

namespace tessam::platform {

std::vector<std::string> commandLineArguments(int argc, const char* const* argv) {
    return {argv, argv + argc};
}

} // namespace tessam::platform
