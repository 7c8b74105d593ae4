// Limits on the work that outside bytes (content servers, packages, local clients) can
// cause. Each is a member of the settings file's "limits" object; the defaults sit well above
// what valid content needs. The running engine installs its settings' limits process-wide
// (setLimits), so readers that have no engine at hand still see them; limits() before any
// engine gives the defaults. Every limit hit is an error whose text names the member.
//
//   "limits": {
//     "fetchBodyBytes": 268435456,     decoded body of one in-memory fetch (256 MiB)
//     "httpReplyBytes": 16777216,      reply body of one queued HTTP post (16 MiB)
//     "unpackBytes": 4294967296,       decompressed bytes of one archive unpack (4 GiB)
//     "zipEntries": 100000,            entries of one archive
//     "jsonDepth": 1024,               nesting levels of any outside JSON text
//     "uiElements": 200000,            elements made by one UI package build
//     "inspectorLineBytes": 1048576,   one inspector request line
//     "inspectorLinesPerTick": 32,     inspector requests answered per tick and client
//     "inspectorReplyBytes": 16777216, unsent reply bytes before a client is closed
//     "inspectorEvaluateMs": 5000      run time of one inspector evaluation
//   }
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace engine {

struct Limits {
    std::uint64_t fetchBodyBytes = 256ull << 20;
    std::uint64_t httpReplyBytes = 16ull << 20;
    std::uint64_t unpackBytes = 4ull << 30;
    std::uint64_t zipEntries = 100000;
    std::uint64_t jsonDepth = 1024;
    std::uint64_t uiElements = 200000;
    std::uint64_t inspectorLineBytes = 1ull << 20;
    std::uint64_t inspectorLinesPerTick = 32;
    std::uint64_t inspectorReplyBytes = 16ull << 20;
    std::uint64_t inspectorEvaluateMs = 5000;

    // Reads the members present in a "limits" object; each must be a positive integral
    // JSON number. Throws std::runtime_error naming `where` and the member.
    static Limits fromJson(const nlohmann::json& j, const std::string& where);
    void toJson(nlohmann::ordered_json& out) const;
};

// The limits in force (thread-safe; copies are cheap).
Limits limits();
void setLimits(const Limits& l);

// The message of a limit hit: "<what> exceeds the limit <name> (<value>)".
std::string limitError(const std::string& what, const char* name, std::uint64_t value);

}  // namespace engine
