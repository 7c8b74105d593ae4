#pragma once
// The physics bench's scene built in Bullet (its float build), the reference our fixed-point
// step is measured against. Settings, the same as ours where both have them:
// - one step of 0.05 s per update, no substeps; 8 sequential-impulse iterations;
// - gravity -9.81 m/s^2, no restitution, friction combining to 0.5 per pair (Bullet multiplies
//   the two bodies' values, ours takes their geometric mean: 0.7071 each), angular damping 0.05;
// - the 100 x 100 m ground as one static triangle mesh (bounding-volume tree), 1,000 bodies of
//   mass 1 in the same places: spheres of radius 0.4, boxes of half extent 0.35, capsules of
//   radius 0.4 and height 1.4 with rotation frozen;
// - awake: no body ever sleeps; resting: Bullet's own deactivation.
#include <cstdint>
#include <memory>

namespace bench {

class BulletScene {
public:
    BulletScene(int bodies, bool allowSleep);
    ~BulletScene();
    BulletScene(const BulletScene&) = delete;
    BulletScene& operator=(const BulletScene&) = delete;

    void step();
    // The same shove as ours: body i gets impulse j (m/s at mass 1).
    void shove(int body, double jx, double jy, double jz);
    int bodyCount() const;
    int sleepingCount() const;
    // Lowest height of any body's centre: the scene is sound while nobody left the ground.
    double lowestY() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

}  // namespace bench
