// Triangle meshes built by the navigation tests: a 20 x 20 floor of one-metre cells with a
// rectangular hole in the middle, and a separate 4 x 4 island well away from it.
#pragma once

#include <vector>

namespace navtest {

struct TriMesh {
    std::vector<float> verts;
    std::vector<int> tris;
    int nverts() const { return static_cast<int>(verts.size() / 3); }
    int ntris() const { return static_cast<int>(tris.size() / 3); }
    void quad(float x0, float z0, float x1, float z1, float y = 0.0f) {
        const int base = nverts();
        verts.insert(verts.end(), {x0, y, z0, x0, y, z1, x1, y, z1, x1, y, z0});
        // Counter-clockwise seen from above, so the normals point up.
        tris.insert(tris.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
};

// Hole: 8 <= x < 12, 4 <= z < 16. Island: 30 <= x < 34, 8 <= z < 12.
inline bool inHole(float x, float z, float margin = 0.0f) {
    return x > 8.0f + margin && x < 12.0f - margin && z > 4.0f + margin && z < 16.0f - margin;
}

inline TriMesh floorWithHole(bool island = true) {
    TriMesh m;
    for (int z = 0; z < 20; ++z)
        for (int x = 0; x < 20; ++x)
            if (!inHole(x + 0.5f, z + 0.5f)) m.quad(float(x), float(z), float(x + 1), float(z + 1));
    if (island) m.quad(30, 8, 34, 12);
    return m;
}

} // namespace navtest
