/*
 * Passes the arguments after the program name to assetpak::run, whose result becomes the exit
 * code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "tools/assetpak/Packer.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return assetpak::run(args, std::cout, std::cerr);
}
