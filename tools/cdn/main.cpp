// cdn: the loopback HTTPS content server as a program, for scripts and the demo.
//
//   cdn --root DIR [--port N] [--host ADDR] [--ca-out FILE] [--pki-dir DIR] [--plain]
//       [--log FILE] [--stall-limit-ms N] [--fault PATH=MODE[:BYTE[:TIMES]]]...
//
// Prints the port it listens on, alone on the first line of standard output, then serves
// until SIGINT or SIGTERM. MODE is none, stall, drop, 404, full200, offset206 or digest;
// TIMES is how many requests the rule applies to (all when left out).

#include <pthread.h>
#include <signal.h>

#include <csignal>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/cdn/CdnServer.h"

namespace {

const char* kUsage =
    "usage: cdn --root DIR [--port N] [--host ADDR] [--ca-out FILE] [--pki-dir DIR] [--plain]\n"
    "           [--log FILE] [--stall-limit-ms N] [--fault PATH=MODE[:BYTE[:TIMES]]]...\n"
    "       cdn --help\n"
    "a loopback HTTPS content server: prints its port on the first line, serves DIR until SIGINT or\n"
    "SIGTERM; MODE is none, stall, drop, 404, full200, offset206 or digest\n";

// Gives exit code 2 for a bad command line; failures after parsing give 1.
int usage(const std::string& why) {
    std::cerr << "cdn: " << why << "\n" << kUsage;
    return 2;
}

// Accepts the text only if stoll consumed all of it: "12x" stops at 2 of 3 characters and throws.
// The separate test for empty text is needed because there both counts are 0.
long long number(const std::string& text, const std::string& what) {
    size_t used = 0;
    long long v = 0;
    try {
        v = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || text.empty()) throw std::invalid_argument(what + " is not a number: " + text);
    return v;
}

// The first "=" ends the path, so a path cannot contain one. "/a.zip=drop:1000:2" gives path
// "/a.zip", Drop, byte 1000 and 2 times; parts left out keep the defaults of FaultRule.
std::pair<std::string, cdn::FaultRule> parseRule(const std::string& text) {
    auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0) throw std::invalid_argument("--fault wants PATH=MODE[:BYTE[:TIMES]]: " + text);
    std::string path = text.substr(0, eq), rest = text.substr(eq + 1);
    cdn::FaultRule r;
    auto c1 = rest.find(':');
    r.fault = cdn::parseFault(rest.substr(0, c1));
    if (c1 != std::string::npos) {
        auto c2 = rest.find(':', c1 + 1);
        // For "drop:1000:2" the colons are at 4 and 9, so the length is 9 - 4 - 1 = 4 characters.
        r.byte = number(rest.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1), "fault byte");
        if (c2 != std::string::npos) r.times = static_cast<int>(number(rest.substr(c2 + 1), "fault times"));
    }
    return {path, r};
}

}  // namespace

int main(int argc, char** argv) {
    cdn::CdnServer::Options opt;
    std::vector<std::pair<std::string, cdn::FaultRule>> rules;
    std::string logFile;
    // A separate first pass lets --help win wherever it stands, even after an argument that would
    // be refused.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
    }
    try {
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            // Advances the loop's own index, so the value is not read again as an option.
            auto value = [&]() -> std::string {
                if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
                return argv[++i];
            };
            if (a == "--root") opt.root = value();
            else if (a == "--port") opt.port = static_cast<int>(number(value(), "--port"));
            else if (a == "--host") opt.host = value();
            else if (a == "--ca-out") opt.caOut = value();
            else if (a == "--pki-dir") opt.pkiDir = value();
            else if (a == "--plain") opt.tls = false;
            else if (a == "--log") logFile = value();
            else if (a == "--stall-limit-ms") opt.stallLimit = std::chrono::milliseconds(number(value(), a));
            else if (a == "--fault") rules.push_back(parseRule(value()));
            else return usage("unknown argument " + a);
        }
        if (opt.root.empty()) return usage("--root is required");
        if (opt.port < 0 || opt.port > 65535) return usage("--port must be 0..65535");
    } catch (const std::exception& e) {
        return usage(e.what());
    }

    std::ofstream log;
    std::mutex logLock;
    if (!logFile.empty()) {
        log.open(logFile, std::ios::app);
        if (!log) {
            std::cerr << "cdn: cannot open the log file " << logFile << "\n";
            return 1;
        }
        // The lock keeps lines from different server threads whole, and the flush lets a script
        // read each one while the server runs. The lambda refers to log and logLock, which are
        // declared before the server and so outlive it.
        opt.logLine = [&](const std::string& line) {
            std::lock_guard g(logLock);
            log << line << '\n' << std::flush;
        };
    }

    // Block the stop signals before any thread starts, so only sigwait below sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // Writing to a connection the client has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        cdn::CdnServer server(opt);
        // Rules go in before the port is printed, so a script that waits for the port finds them
        // already in force.
        for (auto& [path, rule] : rules) server.SetFault(path, rule);
        // endl flushes, which a reader on a pipe needs to get the port at once; the messages below
        // go to standard error to keep this output to the port alone.
        std::cout << server.Port() << std::endl;
        if (!server.CaFile().empty()) std::cerr << "cdn: CA certificate " << server.CaFile() << "\n";
        std::cerr << "cdn: serving " << server.Root() << " at " << server.BaseUrl() << "\n";
        int sig = 0;
        // A stop signal that arrived during start-up is still pending because it was blocked, so
        // this returns at once for it.
        sigwait(&stop, &sig);
        server.Stop();
    } catch (const std::exception& e) {
        std::cerr << "cdn: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
