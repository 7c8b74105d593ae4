#include "launcher/delivery/SmallFetch.h"

#include <filesystem>
#include <memory>

#include "engine/Engine.h"
#include "engine/WebRequest.h"

namespace Client {

std::string FileUrl(const std::string& path) {
    const std::string abs = std::filesystem::absolute(path).lexically_normal().string();
    std::string out = "file://";
    for (char c : abs) {
        if (c == '%') out += "%25";
        else out += c;
    }
    return out;
}

engine::Routine FetchSmall(std::string url, FetchResult& out) {
    out = FetchResult{};
    std::shared_ptr<engine::WebRequest> request;
    for (int attempt = 0; attempt < kFetchAttempts; ++attempt) {
        // A stalled request is stopped before the next attempt, so attempts never pile up.
        if (request && !request->isDone()) request->abort();
        request = engine::WebRequest::get(url);
        request->send();
        double stall = 0;
        float last = 0;
        std::uint64_t lastBytes = 0;
        std::string error;
        while (!request->isDone()) {
            if (request->downloadProgress() != last || request->downloadedBytes() != lastBytes) {
                last = request->downloadProgress();
                lastBytes = request->downloadedBytes();
                stall = 0;
            }
            stall += engine::Engine::current().deltaTime();
            if (stall >= kFetchStallSeconds) {
                error = "Request Time Out!";
                break;
            }
            co_await engine::NextFrame{};
        }
        if (error.empty() && request->result() != engine::WebResult::Success) error = request->error();
        if (error.empty()) {
            out.ok = true;
            out.error.clear();
            out.bytes = request->data();
            co_return;
        }
        out.error = error;
    }
    if (request && !request->isDone()) request->abort();
}

}  // namespace Client
