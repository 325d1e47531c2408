#include <string>
#include <vector>

#include "app/run.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return retrace::runCommandLine(args);
}
