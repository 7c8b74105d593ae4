/*
 * Holds the limits in force for the process and converts them to and from settings JSON. One table
 * pairs member names with fields, and both conversions loop over it, so they agree on names.
 * Readers and the installer exchange whole copies under one mutex, so a reader can't see a
 * half-replaced set.
 */
#include "engine/Limits.h"

#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace engine {

namespace {

std::mutex gLock;
Limits gLimits;

struct Member {
    const char* name;
    std::uint64_t Limits::*field;
};

// A field without a row here keeps its default on reading and is left out on writing. Row order is
// also output order, because ordered_json keeps insertion order.
constexpr Member kMembers[] = {
    {"fetchBodyBytes", &Limits::fetchBodyBytes},
    {"httpReplyBytes", &Limits::httpReplyBytes},
    {"unpackBytes", &Limits::unpackBytes},
    {"zipEntries", &Limits::zipEntries},
    {"jsonDepth", &Limits::jsonDepth},
    {"uiElements", &Limits::uiElements},
    {"inspectorLineBytes", &Limits::inspectorLineBytes},
    {"inspectorLinesPerTick", &Limits::inspectorLinesPerTick},
    {"inspectorReplyBytes", &Limits::inspectorReplyBytes},
    {"inspectorEvaluateMs", &Limits::inspectorEvaluateMs},
};

}  // namespace

Limits Limits::fromJson(const nlohmann::json& j, const std::string& where) {
    if (!j.is_object()) throw std::runtime_error("settings " + where + ": member \"limits\" must be an object");
    Limits l;
    for (const auto& m : kMembers) {
        auto it = j.find(m.name);
        // An absent member keeps the default from Limits; names outside the table are not looked
        // up, so they pass silently.
        if (it == j.end()) continue;
        // An integral number only: 1.5 or 1e300 is refused rather than cut or overflowed.
        if (!it->is_number_unsigned() && !(it->is_number_integer() && it->template get<std::int64_t>() > 0))
            throw std::runtime_error("settings " + where + ": limits member \"" + m.name +
                                     "\" must be a positive integer");
        const std::uint64_t v = it->template get<std::uint64_t>();
        // The type check above lets an unsigned 0 through, so zero is refused here.
        if (v == 0)
            throw std::runtime_error("settings " + where + ": limits member \"" + m.name +
                                     "\" must be a positive integer");
        l.*m.field = v;
    }
    return l;
}

void Limits::toJson(nlohmann::ordered_json& out) const {
    out = nlohmann::ordered_json::object();
    for (const auto& m : kMembers) out[m.name] = this->*m.field;
}

Limits limits() {
    std::lock_guard g(gLock);
    return gLimits;
}

void setLimits(const Limits& l) {
    std::lock_guard g(gLock);
    gLimits = l;
}

std::string limitError(const std::string& what, const char* name, std::uint64_t value) {
    return what + " exceeds the limit " + name + " (" + std::to_string(value) + ")";
}

}  // namespace engine
