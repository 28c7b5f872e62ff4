/*
 * Hands the command line to simrunner_main and exits with its result.
 */
#include "runner/simrunner.h"

int main(int argc, char** argv) { return runner::simrunner_main(argc, argv); }
