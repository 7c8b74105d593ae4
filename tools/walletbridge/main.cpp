// walletbridge [--port N] [--address A]: serves the wallet-session bridge until killed and
// prints "listening on ws://A:PORT/" once it accepts connections.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "tools/walletbridge/WalletBridge.h"

// Parses arguments, blocks the stop signals, builds the bridge, then sleeps until one arrives.
// Returns 2 for bad arguments, 1 on an exception, 0 after SIGINT or SIGTERM.
int main(int argc, char** argv) {
    long port = 0;
    std::string address = "127.0.0.1";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--port" && i + 1 < argc) {
            // Text with no leading number yields 0, so "--port abc" takes an ephemeral port, and
            // "80x" yields 80.
            port = std::strtol(argv[++i], nullptr, 10);
        } else if (a == "--address" && i + 1 < argc) {
            address = argv[++i];
        } else {
            std::fprintf(stderr, "usage: walletbridge [--port N] [--address A]\n");
            return 2;
        }
    }
    if (port < 0 || port > 65535) {
        std::fprintf(stderr, "walletbridge: port out of range\n");
        return 2;
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // New threads inherit this mask, so it must precede the bridge; otherwise a signal could hit
    // the serving thread and end the process without cleanup.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    try {
        tools::WalletBridge bridge(static_cast<std::uint16_t>(port), address);
        std::printf("listening on %s\n", bridge.Url().c_str());
        // Piped stdout is block-buffered; unflushed, the line would not reach a waiting reader.
        std::fflush(stdout);
        int sig = 0;
        // On return, leaving the try block destroys the bridge.
        sigwait(&set, &sig);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "walletbridge: %s\n", e.what());
        return 1;
    }
    return 0;
}
