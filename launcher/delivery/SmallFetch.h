#pragma once
// FetchSmall: a small file fetched into memory (SafeWWW) as a frame-stepped routine, with the
// stall limit of 3 seconds and the 5 attempts every caller of the delivery side uses. The
// attempts run on `host`, else the launcher, else an object of the fetch's own. Package files are fetched through file
// addresses (FileUrl), server files over http(s).
//
// The routine ends with `out` filled: ok and the response bytes, or !ok and the error text
// of the last attempt ("Request Time Out!" after a stall). It raises nothing itself; each
// caller decides what a failed fetch means. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Routine.h"

namespace engine {
class Component;
}

namespace Client {

struct FetchResult {
    bool ok = false;
    std::string error;
    std::vector<uint8_t> bytes;

    std::string text() const { return {bytes.begin(), bytes.end()}; }
};

inline constexpr double kFetchStallSeconds = 3;
inline constexpr int kFetchAttempts = 5;

engine::Routine FetchSmall(std::string url, FetchResult& out, engine::Component* host = nullptr);

// "file://" address of an absolute local path ("%" escaped); a relative path is made
// absolute against the working folder first.
std::string FileUrl(const std::string& path);

}  // namespace Client
