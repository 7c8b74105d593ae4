// glTF 2.0 models (".gltf" with its buffers, or ".glb") into the bundle's mesh form.
//
// Every triangle primitive of every mesh of the file, in file order, becomes one sub-mesh
// of a single mesh; the vertices of all primitives are concatenated. The mesh takes the
// first mesh's name (the file's name without extension when that is empty). Read: POSITION
// (required), NORMAL, TANGENT, TEXCOORD_0, TEXCOORD_1 (float or normalised integers),
// COLOR_0 (RGB or RGBA, float or normalised integers) and the indices (none: the vertices
// in order). glTF's axes are right-handed with UV origin at the top left; the engine's are
// left-handed with UV origin at the bottom left, so x is negated (positions, normals,
// tangents; a tangent's w changes sign), each triangle's winding is reversed and v becomes
// 1 - v. A channel some primitives lack is filled for their vertices: UVs (0, 0), normals
// (0, 0, 0), tangents (0, 0, 0, 1), colours white. Node transforms are not applied.
// Indices are 16-bit up to 65,535 vertices, else 32-bit. Images are not read.
// Throws std::runtime_error naming the file for an unreadable or malformed file, a
// primitive that is not a triangle list, a sparse accessor, or data out of its buffer.
#pragma once

#include <memory>
#include <string>

#include "engine/mesh/Mesh.h"

namespace assetpak {

bool isGltfFile(const std::string& fileName);
std::shared_ptr<engine::Mesh> importGltf(const std::string& file);

}  // namespace assetpak
