// The bundle packer behind tools/assetpak: bundles from a folder or a JSON list, and the
// manifest of a set of bundles. Uses the engine's BundleWriter and bundle reader, so what
// it writes is exactly what the engine reads. Throws std::runtime_error with a plain
// message for any fault (unreadable file, bad content, unknown dependency).
#pragma once

#include <string>
#include <vector>

#include "engine/BundleFormat.h"

namespace assetpak {

// Type by file extension: ".png" texture, ".prefab" template, ".scene" scene, ".skeleton"
// 2D skeleton data (JSON, engine/skeleton/SkeletonData.h), ".gltf" and ".glb" mesh
// (imported from glTF 2.0, GltfImport.h), else text.
engine::AssetType typeForFile(const std::string& fileName);

struct PackOptions {
    std::string bundleName;
    std::vector<std::string> dependencies;
};

// Every regular file below `folder` (sorted by path; symbolic links are skipped) becomes an
// asset at `prefix` + its relative path.
engine::Bytes packFolder(const std::string& folder, const std::string& prefix, const PackOptions& options);

// List file: {"name": ..., "dependencies": [...], "assets": [{"path": ..., "file": ...,
// "type": ...}]}; "file" is relative to the list's folder; "type" optional (by extension).
// Options given on the command line add to the list's.
engine::Bytes packList(const std::string& listFile, const PackOptions& options);

// The manifest bundle named `manifestName` over the given bundle files; every dependency
// must be among them.
engine::Bytes packManifest(const std::string& manifestName, const std::vector<std::string>& bundleFiles);

void writeFile(const std::string& path, const engine::Bytes& bytes);

// Runs the command line; returns the exit code, messages to the given streams.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace assetpak
