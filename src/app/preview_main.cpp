/*
 * Starts the program as a preview, which reports an update but writes nothing.
 */
#include "app/run_main.h"
#include "platform/command_line.h"

int main(int argc, char** argv) {
    return tessam::runMain(tessam::platform::commandLineArguments(argc, argv),
                           tessam::RunKind::Preview);
}
