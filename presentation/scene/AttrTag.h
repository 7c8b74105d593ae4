// AttrTag: attribute values a designer types on an object, keyed "{id}-{name}" (an attribute
// id in decimal, "-", its display name from AttrNames). Every frame, in edit mode too, each
// bare key (non-empty, no "-") is renamed in dictionary order to "{key}-{name}" (the name
// from AttrNames, empty when absent; an entry already under the new key is replaced). A
// bare key that is not a decimal id cannot be named, so it keeps its entry as it is.
// GetAttr(id) reads the value under the bare decimal key, else under "{id}-{name}", else 0.
// GetAttrs lists the ids (the decimal number before the first "-") of the non-empty keys in
// order, leaving out keys that do not start with one. Template fields: "Attrs" (an array of
// [key, value] pairs, kept in order), "AttrNames" ({"id": name}). Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Component.h"

namespace Client {

class AttrTag final : public engine::ComponentOf<AttrTag> {
public:
    // Key -> value in the order the entries were made.
    using Dictionary = std::vector<std::pair<std::string, int32_t>>;
    Dictionary Attrs;
    std::map<int32_t, std::string> AttrNames;

    int32_t GetAttr(int32_t key) const;
    std::vector<int32_t> GetAttrs() const;
    // Renames the bare keys (the per-frame step).
    void nameKeys();

    // The value under `key`, or none.
    std::optional<int32_t> find(const std::string& key) const;
    void set(const std::string& key, int32_t value);

    bool runsInEditMode() const override { return true; }
    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;

protected:
    void update() override { nameKeys(); }
};

}  // namespace Client
