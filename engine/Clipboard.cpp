/*
 * Keeps one process-wide text behind a mutex, so concurrent calls take turns.
 */
#include "engine/Clipboard.h"

#include <mutex>

namespace engine {

namespace {
std::mutex gLock;
std::string& stored() {
    static std::string text;
    return text;
}
}  // namespace

void SystemClipboard::setText(const std::string& text) {
    std::lock_guard<std::mutex> g(gLock);
    stored() = text;
}

// Returns a copy, made while the lock is held.
std::string SystemClipboard::text() {
    std::lock_guard<std::mutex> g(gLock);
    return stored();
}

}  // namespace engine
