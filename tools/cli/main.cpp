/*
 * Passes the arguments and standard streams to runTool, whose result becomes the exit status.
 */
#include <iostream>

#include "run_tool.h"

int main(int argc, char** argv) {
    return ostrel::cli::runTool(argc, argv, std::cout, std::cerr);
}
