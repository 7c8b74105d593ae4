// demopack: packs the demo game into a package folder and a content-server folder.
#include <iostream>
#include <string>
#include <vector>

#include "tools/demopack/DemoPack.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return demopack::run(args, std::cout, std::cerr);
}
