#include <iostream>

#include "command_line.h"

int main(int argc, char** argv) {
    return ostrel::cli::runTool(argc, argv, std::cout, std::cerr);
}
