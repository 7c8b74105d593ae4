#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "apps/gamehost/GameHost.h"
#include "core/script/Engine.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const int code = gamehost::run(args, std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1);
    // The script engine ends once per process, after every environment is gone.
    script::Engine::ShutDown();
    return code;
}
