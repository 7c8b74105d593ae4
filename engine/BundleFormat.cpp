/*
 * Translates bundle indexes and manifests between JSON and structs, and builds new bundles in
 * memory. On the reading side readBundleIndex fetches the index entry from the zip, parses it,
 * limits its nesting, hands it to BundleIndex::parse and then compares the records with the
 * archive. On the writing side the add methods here check their content and end in put, which
 * stores the bytes in mZip and a matching record in mIndex. finish writes that index as the last
 * entry, so assets and dependencies have to be added before it is called.
 */
#include "engine/BundleFormat.h"
#include "engine/AudioClipFormat.h"

#include "engine/JsonBounds.h"
#include <algorithm>
#include <set>
#include <stdexcept>

#include "engine/Png.h"
#include "engine/Template.h"
#include "engine/skeleton/SkeletonData.h"
#include "engine/mesh/Mesh.h"

namespace engine {

// Changes only A to Z, whatever the locale; other bytes, such as those of multi-byte UTF-8
// characters, pass through as they are.
std::string toLowerAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The folder part goes first, so a dot in a folder name cannot cut the result. "a/b.tar.gz" gives
// "b.tar", ".config" stays whole because its only dot is at position 0, and a path ending in a
// slash gives an empty name.
std::string assetNameOf(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = file.find_last_of('.');
    return (dot == std::string::npos || dot == 0) ? file : file.substr(0, dot);
}

namespace {

// Never returns, which is why callers may dereference an optional or use a member straight after
// the check that calls it.
[[noreturn]] void bad(const std::string& label, const std::string& what) {
    throw std::runtime_error("bundle " + label + " is malformed: " + what);
}

}  // namespace

// Stops at the first fault and ignores members it does not know. Names and paths are taken as
// written, without lower-casing, so the duplicate checks below are case-sensitive.
BundleIndex BundleIndex::parse(const nlohmann::json& j, const std::string& label) {
    if (!j.is_object()) bad(label, "the index is not a JSON object");
    BundleIndex idx;
    // operator[] on a const JSON object needs the key to exist, hence the contains test before
    // each access. A missing version and one that integralInt turns down end in the same error.
    const std::optional<int> format = j.contains("format") ? integralInt(j["format"]) : std::nullopt;
    if (!format) bad(label, "the index has no format version");
    idx.format = *format;
    // Only the exact version is accepted; lower numbers are refused just like higher ones.
    if (idx.format != kBundleFormatVersion)
        bad(label, "format version " + std::to_string(idx.format) + " is not supported");
    if (!j.contains("name") || !j["name"].is_string() || j["name"].get<std::string>().empty())
        bad(label, "the index has no bundle name");
    idx.name = j["name"].get<std::string>();
    // Optional: without the member the list stays empty. Repeats are kept here, whereas
    // BundleWriter::addDependency drops them.
    if (j.contains("dependencies")) {
        if (!j["dependencies"].is_array()) bad(label, "dependencies must be an array");
        for (auto& d : j["dependencies"]) {
            if (!d.is_string()) bad(label, "a dependency is not a text");
            idx.dependencies.push_back(d.get<std::string>());
        }
    }
    if (!j.contains("assets") || !j["assets"].is_array()) bad(label, "the index has no asset list");
    // Both sets span the whole index, so no two assets can share a path or a data entry.
    std::set<std::string> paths, entries;
    for (auto& a : j["assets"]) {
        if (!a.is_object()) bad(label, "an asset record is not an object");
        BundleAssetEntry e;
        // Checking all four texts first means the get calls below cannot fail on a missing member
        // or a wrong type.
        for (const char* m : {"path", "name", "type", "entry"})
            if (!a.contains(m) || !a[m].is_string()) bad(label, std::string("an asset record has no text \"") + m + "\"");
        e.path = a["path"].get<std::string>();
        e.name = a["name"].get<std::string>();
        e.entry = a["entry"].get<std::string>();
        // Rethrown through bad so that the message also names the bundle.
        try {
            e.type = assetTypeFromName(a["type"].get<std::string>());
        } catch (const std::runtime_error& ex) {
            bad(label, ex.what());
        }
        // The size is required for textures only; for other types width and height keep their
        // default of 0.
        if (e.type == AssetType::Texture) {
            const std::optional<int> width = a.contains("width") ? integralInt(a["width"]) : std::nullopt;
            const std::optional<int> height = a.contains("height") ? integralInt(a["height"]) : std::nullopt;
            if (!width || !height) bad(label, "texture " + e.path + " has no size");
            e.width = *width;
            e.height = *height;
        }
        if (e.type == AssetType::AudioClip) readAudioRecord(a, e, label);
        if (e.path.empty()) bad(label, "an asset has an empty path");
        if (!paths.insert(e.path).second) bad(label, "asset path " + e.path + " occurs twice");
        // The index entry cannot double as asset data. insert reports false for a name already
        // present, so a second record pointing at "data/0" is refused.
        if (e.entry == kBundleIndexEntry || !entries.insert(e.entry).second)
            bad(label, "data entry " + e.entry + " is used twice");
        // The move comes last because the checks above still use the record's path and entry in
        // their messages.
        idx.assets.push_back(std::move(e));
    }
    return idx;
}

// Writes the form that parse reads. ordered_json keeps insertion order, so the members appear in
// the text in the order they are assigned here.
nlohmann::ordered_json BundleIndex::toJson() const {
    nlohmann::ordered_json j;
    j["format"] = format;
    j["name"] = name;
    j["dependencies"] = dependencies;
    j["assets"] = nlohmann::ordered_json::array();
    for (auto& a : assets) {
        nlohmann::ordered_json r;
        r["path"] = a.path;
        r["name"] = a.name;
        r["type"] = assetTypeName(a.type);
        r["entry"] = a.entry;
        if (a.type == AssetType::Texture) {
            r["width"] = a.width;
            r["height"] = a.height;
        }
        if (a.type == AssetType::AudioClip) writeAudioRecord(a, r);
        j["assets"].push_back(r);
    }
    return j;
}

// An empty bundle list is valid, and a record without dependencies gets an empty list. Names are
// compared exactly, so two that differ only in case count as different bundles.
ManifestData ManifestData::parse(const nlohmann::json& j, const std::string& label) {
    if (!j.is_object() || !j.contains("bundles") || !j["bundles"].is_array())
        throw std::runtime_error("manifest " + label + " has no bundle list");
    ManifestData m;
    std::set<std::string> seen;
    for (auto& b : j["bundles"]) {
        if (!b.is_object() || !b.contains("name") || !b["name"].is_string())
            throw std::runtime_error("manifest " + label + " has a bundle record without a name");
        std::vector<std::string> deps;
        if (b.contains("dependencies")) {
            if (!b["dependencies"].is_array()) throw std::runtime_error("manifest " + label + ": dependencies must be an array");
            for (auto& d : b["dependencies"]) {
                if (!d.is_string()) throw std::runtime_error("manifest " + label + ": a dependency is not a text");
                deps.push_back(d.get<std::string>());
            }
        }
        std::string name = b["name"].get<std::string>();
        if (!seen.insert(name).second) throw std::runtime_error("manifest " + label + " lists " + name + " twice");
        m.bundles.emplace_back(name, std::move(deps));
    }
    return m;
}

nlohmann::ordered_json ManifestData::toJson() const {
    nlohmann::ordered_json j;
    j["bundles"] = nlohmann::ordered_json::array();
    // The nested braces become one JSON object, not an array, because each inner pair starts with
    // a text key.
    for (auto& [name, deps] : bundles) j["bundles"].push_back({{"name", name}, {"dependencies", deps}});
    return j;
}

// Each check relies on the one before: the entry exists, it is JSON, it is not nested too deeply,
// it has the right shape, and its data entries are present.
BundleIndex readBundleIndex(const ZipReader& zip) {
    if (!zip.has(kBundleIndexEntry)) throw std::runtime_error("bundle " + zip.label() + " is malformed: it has no index");
    Bytes raw = zip.read(kBundleIndexEntry);
    nlohmann::json j;
    // nlohmann's parse_error does not derive from std::runtime_error, so it is converted here to
    // keep the promise made in the header.
    try {
        j = nlohmann::json::parse(raw.begin(), raw.end());
    } catch (const nlohmann::json::parse_error&) {
        throw std::runtime_error("bundle " + zip.label() + " is malformed: the index is not valid JSON");
    }
    requireJsonDepth(j, "bundle " + zip.label() + ": the index");
    BundleIndex idx = BundleIndex::parse(j, zip.label());
    // The name is tested before the archive is asked for it. A refused name and an absent entry
    // give the same message, which names the asset path rather than the entry.
    for (auto& a : idx.assets)
        if (!isSafeEntryName(a.entry) || !zip.has(a.entry))
            throw std::runtime_error("bundle " + zip.label() + " is malformed: data of " + a.path + " is missing");
    return idx;
}

// An empty roots array passes, but an empty name does not. Members other than these two are
// ignored.
void validateSceneJson(const nlohmann::json& j) {
    if (!j.is_object()) throw std::runtime_error("scene must be a JSON object");
    if (!j.contains("name") || !j["name"].is_string() || j["name"].get<std::string>().empty())
        throw std::runtime_error("scene needs a text \"name\"");
    if (!j.contains("roots") || !j["roots"].is_array()) throw std::runtime_error("scene needs an array \"roots\"");
    for (std::size_t i = 0; i < j["roots"].size(); ++i) {
        // The prefix counts from 0, so "scene root 2" is the third root.
        try {
            validateTemplateJson(j["roots"][i]);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error("scene root " + std::to_string(i) + ": " + e.what());
        }
    }
}

BundleWriter::BundleWriter(std::string bundleName) {
    if (bundleName.empty()) throw std::invalid_argument("bundle name is empty");
    // Stored in lower case so that the self-dependency test in addDependency can compare names
    // directly.
    mIndex.name = toLowerAscii(std::move(bundleName));
}

// Names are compared after lower-casing. A repeated dependency is skipped without an error, and
// the order of first mention is kept.
void BundleWriter::addDependency(const std::string& bundleName) {
    std::string n = toLowerAscii(bundleName);
    if (n == mIndex.name) throw std::invalid_argument("a bundle cannot depend on itself");
    if (std::find(mIndex.dependencies.begin(), mIndex.dependencies.end(), n) == mIndex.dependencies.end())
        mIndex.dependencies.push_back(n);
}

// Common last step of the add methods. "Assets\UI\Sword.PNG" is stored under the path
// "assets/ui/sword.png" but named "Sword", since the name is taken from the raw path and keeps its
// case.
void BundleWriter::put(const std::string& rawPath, AssetType type, Bytes bytes, int w, int h) {
    std::string path = toLowerAscii(rawPath);
    for (auto& c : path)
        if (c == '\\') c = '/';
    if (path.empty()) throw std::invalid_argument("asset path is empty");
    // Compares the normalised form, so paths that differ only in case or slash direction are
    // duplicates.
    for (auto& a : mIndex.assets)
        if (a.path == path) throw std::invalid_argument("asset path " + path + " occurs twice");
    BundleAssetEntry e;
    e.path = path;
    e.name = type == AssetType::Manifest ? kManifestAssetName : assetNameOf(rawPath);
    e.type = type;
    // Numbered by the count before this asset is appended: the first gets "data/0", the second
    // "data/1". Entries stay unique because records are only ever appended.
    e.entry = "data/" + std::to_string(mIndex.assets.size());
    e.width = w;
    e.height = h;
    // The record follows the bytes, so if adding to the zip throws, the index does not name data
    // that was not stored.
    mZip.add(e.entry, std::move(bytes));
    mIndex.assets.push_back(std::move(e));
}

void BundleWriter::addText(const std::string& path, Bytes bytes) { put(path, AssetType::Text, std::move(bytes), 0, 0); }

// The size in the record is read from the PNG itself, which keeps the two in agreement as the
// format demands.
void BundleWriter::addTexture(const std::string& path, Bytes png) {
    PngInfo info;
    try {
        info = readPngInfo(png);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("texture " + path + ": " + e.what());
    }
    put(path, AssetType::Texture, std::move(png), info.width, info.height);
}

void BundleWriter::addTemplate(const std::string& path, const nlohmann::json& tmpl) {
    try {
        validateTemplateJson(tmpl);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
    // Stores the JSON written out afresh in compact form, so spacing in the source text is not
    // preserved.
    std::string text = tmpl.dump();
    put(path, AssetType::Template, Bytes(text.begin(), text.end()), 0, 0);
}

void BundleWriter::addScene(const std::string& path, const nlohmann::json& scene) {
    try {
        validateSceneJson(scene);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
    std::string text = scene.dump();
    put(path, AssetType::Scene, Bytes(text.begin(), text.end()), 0, 0);
}

// The path is fixed, so put refuses a second manifest in the same bundle as a duplicate.
void BundleWriter::addManifest(const ManifestData& manifest) {
    std::string text = manifest.toJson().dump();
    put("assetbundlemanifest", AssetType::Manifest, Bytes(text.begin(), text.end()), 0, 0);
}

void BundleWriter::addSkeleton(const std::string& path, const nlohmann::json& skeleton) {
    try {
        // Called only for its checks; the built asset is dropped and the JSON itself is stored.
        SkeletonDataAsset::fromJson(skeleton);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
    std::string text = skeleton.dump();
    put(path, AssetType::Skeleton, Bytes(text.begin(), text.end()), 0, 0);
}
void BundleWriter::addMesh(const std::string& path, const Mesh& mesh) { put(path, AssetType::Mesh, mesh.toBytes(), 0, 0); }

void BundleWriter::add(const std::string& path, AssetType type, Bytes bytes) {
    // Parses on demand, so text, texture and mesh bytes do not pass through the JSON parser. It
    // reads bytes by reference and must not run after they have been moved; the branches that move
    // them do not call it.
    auto json = [&] {
        try {
            auto j = nlohmann::json::parse(bytes.begin(), bytes.end());
            requireJsonDepth(j, path);
            return j;
        } catch (const nlohmann::json::parse_error& e) {
            throw std::runtime_error(path + ": malformed JSON (" + e.what() + ")");
        }
    };
    switch (type) {
    case AssetType::Text: addText(path, std::move(bytes)); break;
    case AssetType::Texture: addTexture(path, std::move(bytes)); break;
    case AssetType::Template: addTemplate(path, json()); break;
    case AssetType::Scene: addScene(path, json()); break;
    // Here the path serves only as the label in parse errors; addManifest stores under its own
    // fixed path.
    case AssetType::Manifest: addManifest(ManifestData::parse(json(), path)); break;
    case AssetType::Skeleton: addSkeleton(path, json()); break;
    case AssetType::AudioClip: throw std::invalid_argument("audio clip " + path + " must be added with its samples");
    // Decoded and encoded again by addMesh, rather than stored as given.
    case AssetType::Mesh: addMesh(path, *Mesh::fromBytes(bytes)); break;
    }
}

// Call it once, after the last add: a later asset would be absent from the index already written,
// and a second call would add the index entry again.
Bytes BundleWriter::finish() {
    std::string idx = mIndex.toJson().dump(1);
    mZip.add(kBundleIndexEntry, Bytes(idx.begin(), idx.end()));
    return mZip.finish();
}

}  // namespace engine
