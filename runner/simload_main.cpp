/*
 * Hands the command line to simload_main and returns its exit code.
 */
#include "runner/simload.h"

int main(int argc, char** argv) { return runner::simload_main(argc, argv); }
