// The ".assetpak" bundle format, shared by the reader (AssetBundle.h) and the packer.
//
// A bundle is a zip archive with an index entry "bundle.json":
//   {"format": 1, "name": "ui/icons.assetpak", "dependencies": ["shader.assetpak"],
//    "assets": [{"path": "assets/ui/icons/sword.png", "name": "sword", "type": "texture",
//                "entry": "data/0", "width": 64, "height": 64}, ...]}
// Asset paths and bundle names are lower case; asset names keep their case and are matched
// without regard to it. Each asset's bytes are the zip entry "entry":
//   text: the bytes as they are; texture: PNG bytes ("width"/"height" must match the PNG
//   header); template: template JSON (Template.h); scene: {"name": ..., "roots": [template,
//   ...]}; manifest: {"bundles": [{"name": ..., "dependencies": [...]}, ...]}; skeleton:
//   2D skeleton data JSON (skeleton/SkeletonData.h); audio: the clip's interleaved samples as
//   little-endian 32-bit floats ("rate" and "channels" in the record; see AudioClipFormat.h);
//   mesh: the mesh form of engine/mesh/Mesh.h.
// Parsing throws std::runtime_error naming the bundle and the fault.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Asset.h"
#include "engine/Zip.h"

namespace engine {

class Mesh;

inline constexpr const char* kBundleIndexEntry = "bundle.json";
inline constexpr int kBundleFormatVersion = 1;
inline constexpr const char* kBundleExtension = ".assetpak";
// The asset name under which a manifest bundle holds its manifest.
inline constexpr const char* kManifestAssetName = "AssetBundleManifest";

struct BundleAssetEntry {
    std::string path;
    std::string name;
    AssetType type = AssetType::Text;
    std::string entry;
    int width = 0;
    int height = 0;
    int rate = 0;      // audio clips
    int channels = 0;  // audio clips
};

struct BundleIndex {
    int format = kBundleFormatVersion;
    std::string name;
    std::vector<std::string> dependencies;
    std::vector<BundleAssetEntry> assets;

    static BundleIndex parse(const nlohmann::json& j, const std::string& label);
    nlohmann::ordered_json toJson() const;
};

// Bundle name -> direct dependencies, in the order given.
struct ManifestData {
    std::vector<std::pair<std::string, std::vector<std::string>>> bundles;

    static ManifestData parse(const nlohmann::json& j, const std::string& label);
    nlohmann::ordered_json toJson() const;
};

std::string toLowerAscii(std::string s);
// Asset name of a path: the file name without its last extension.
std::string assetNameOf(const std::string& path);

// Builds a bundle in memory.
class BundleWriter {
public:
    explicit BundleWriter(std::string bundleName);
    void addDependency(const std::string& bundleName);
    // Each throws std::invalid_argument for a duplicate path and std::runtime_error for
    // content of the wrong shape (not a PNG, malformed template or scene JSON).
    void addText(const std::string& path, Bytes bytes);
    void addTexture(const std::string& path, Bytes png);
    void addTemplate(const std::string& path, const nlohmann::json& tmpl);
    void addScene(const std::string& path, const nlohmann::json& scene);
    void addManifest(const ManifestData& manifest);
    void addSkeleton(const std::string& path, const nlohmann::json& skeleton);
    // Throws std::invalid_argument also for a rate or channel count below 1 or samples that
    // do not fill whole frames.
    void addAudioClip(const std::string& path, const std::vector<float>& samples, int rate, int channels);
    void addMesh(const std::string& path, const Mesh& mesh);
    // Adds by type from file bytes (template, scene and manifest bytes are JSON text; audio
    // clips are not file bytes: they go through addAudioClip, and add throws for them).
    void add(const std::string& path, AssetType type, Bytes bytes);
    const BundleIndex& index() const { return mIndex; }
    Bytes finish();

private:
    void put(const std::string& path, AssetType type, Bytes bytes, int w, int h);
    BundleIndex mIndex;
    ZipWriter mZip;
};

// Reads and checks the index of an opened bundle archive: the index parses and every data
// entry it names exists. Throws std::runtime_error.
BundleIndex readBundleIndex(const ZipReader& zip);

// Checks a scene asset's JSON shape; throws std::runtime_error.
void validateSceneJson(const nlohmann::json& j);

}  // namespace engine
