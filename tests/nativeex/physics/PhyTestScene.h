// Scenes shared by the physics tests: a flat ground mesh of one-metre cells around the origin.
#pragma once

#include "nativeex/physics/PhysicsWorld.h"

#include <memory>
#include <vector>

namespace phytest {

using namespace nex::phy;

constexpr fx kStep = 0x0CCCCCCC; // the game's 0.05 s step

inline fx f(double v) { return static_cast<fx>(v * 4294967296.0); }
inline double d(fx v) { return static_cast<double>(v) / 4294967296.0; }
inline Vec3 v3(double x, double y, double z) { return {f(x), f(y), f(z)}; }

// cells x cells quads centred on the origin at height y, normals up.
inline std::shared_ptr<MeshData> groundMesh(int cells = 20, double y = 0) {
    std::vector<int64_t> verts;
    std::vector<int32_t> tris;
    const int n = cells + 1;
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            verts.push_back(f(x - cells / 2.0));
            verts.push_back(f(y));
            verts.push_back(f(z - cells / 2.0));
        }
    for (int z = 0; z < cells; ++z)
        for (int x = 0; x < cells; ++x) {
            const int a = z * n + x, b = (z + 1) * n + x, c = (z + 1) * n + x + 1, e = z * n + x + 1;
            tris.insert(tris.end(), {a, b, c, a, c, e});
        }
    return std::make_shared<MeshData>(verts.data(), static_cast<int>(verts.size() / 3), tris.data(), static_cast<int>(tris.size() / 3));
}

inline void addGround(PhysicsWorld& w, uint32_t id = 1000000, int cells = 20) {
    BodyDesc g;
    g.shape = Shape::triMesh(groundMesh(cells));
    g.type = BodyType::Static;
    w.addBody(id, g, {}, {});
}

inline BodyDesc dynamicBody(Shape s, double mass = 1.0) {
    BodyDesc b;
    b.shape = std::move(s);
    b.type = BodyType::Dynamic;
    b.mass = f(mass);
    return b;
}

inline void run(PhysicsWorld& w, int steps) {
    for (int i = 0; i < steps; ++i) w.step(kStep);
}

} // namespace phytest
