// recordwriter: writes a package's start-up records.
//
//   recordwriter batc <out> <settings.json> key=value...
//       the signed launch record, salted with the settings' "launchRecordSalt"
//   recordwriter conf <out> <settings.json> <config.json>
//       the encrypted server configuration under the settings' "serverConfigKey"; prints the
//       digest to store as the settings' "serverConfigDigest"
// A settings path that does not exist gives the built-in defaults.
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "engine/Settings.h"
#include "foundation/Md5Hex.h"
#include "tools/records/RecordWriter.h"

namespace {

void writeFile(const std::string& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) throw std::runtime_error("cannot write " + path);
}

const char* kUsage =
    "usage: recordwriter batc <out> <settings.json> key=value...\n"
    "       recordwriter conf <out> <settings.json> <config.json>\n"
    "       recordwriter --help\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help") {
            std::cout << kUsage;
            return 0;
        }
    }
    if (argc < 4) return usage();
    try {
        const std::string mode = argv[1], out = argv[2];
        const engine::Settings settings = engine::Settings::load(argv[3]);
        if (mode == "batc") {
            records::Items items;
            for (int i = 4; i < argc; ++i) {
                std::string item = argv[i];
                auto eq = item.find('=');
                if (eq == std::string::npos) throw std::invalid_argument("item \"" + item + "\" has no \"=\"");
                items.emplace_back(item.substr(0, eq), item.substr(eq + 1));
            }
            const std::string text = records::SignLaunchRecord(items, settings.key("launchRecordSalt"));
            writeFile(out, text.data(), text.size());
            return 0;
        }
        if (mode == "conf" && argc == 5) {
            std::ifstream in(argv[4], std::ios::binary);
            if (!in) throw std::runtime_error(std::string("cannot read ") + argv[4]);
            nlohmann::json config;
            try {
                config = nlohmann::json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            } catch (const nlohmann::json::parse_error& e) {
                // The parser's text quotes the input, which holds passwords.
                throw std::runtime_error(std::string(argv[4]) + " is not valid JSON (at byte " +
                                         std::to_string(e.byte) + ")");
            }
            const auto bytes = records::SealServerConfig(config, settings.key("serverConfigKey"));
            writeFile(out, bytes.data(), bytes.size());
            std::cout << CoreExtensions::CalMD5(bytes) << "\n";
            return 0;
        }
        return usage();
    } catch (const std::exception& e) {
        std::cerr << "recordwriter: " << e.what() << "\n";
        return 1;
    }
}
