#include "app/run_main.h"

int main(int argc, char** argv) { return tessam::runMain(argc, argv, tessam::RunKind::Preview); }
