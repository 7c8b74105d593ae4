/*
 * One mutex guards a queue kept in order of recording: new texts join at the back, and searches
 * start there, so recent ones are found soonest.
 */
#include "core/storage/LibraryText.h"

#include <deque>
#include <mutex>
#include <utility>

namespace GCore::LibraryText {
namespace {

constexpr size_t kKept = 256;

struct Entry {
    const char* address;
    std::string text;
};

std::mutex gMutex;
std::deque<Entry> gEntries;  // oldest first

}  // namespace

void remember(const char* text) {
    if (text == nullptr) return;
    // Copied before locking, so reading a long text does not hold up other threads.
    std::string copy(text);
    std::lock_guard lock(gMutex);
    for (auto it = gEntries.begin(); it != gEntries.end(); ++it) {
        if (it->address == text) {
            gEntries.erase(it);
            break;
        }
    }
    // Checked after the erase, so re-recording a known address in a full queue evicts no other
    // text.
    if (gEntries.size() == kKept) gEntries.pop_front();
    gEntries.push_back({text, std::move(copy)});
}

std::optional<std::string> lookup(const char* text) {
    std::lock_guard lock(gMutex);
    for (auto it = gEntries.rbegin(); it != gEntries.rend(); ++it) {
        if (it->address == text) return it->text;
    }
    return std::nullopt;
}

}  // namespace GCore::LibraryText
