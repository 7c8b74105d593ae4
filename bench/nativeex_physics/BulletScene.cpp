/*
 * Runs a reference rigid-body scene in Bullet: a static triangle-mesh ground with a grid of
 * unit-mass bodies dropped onto it. The constructor builds everything and adds the ground first,
 * so the ground holds index 0 and the other methods shift or start their body indices by one.
 * After that, callers shove bodies, step the world and read back counts and heights.
 */
#include "bench/nativeex_physics/BulletScene.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <vector>

namespace bench {

// Bullet keeps raw pointers to the shapes, motion states and mesh arrays, so member order matters:
// what is declared earlier is destroyed later and outlives its users.
struct BulletScene::Impl {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};

    std::vector<btScalar> verts;
    std::vector<int> tris;
    std::unique_ptr<btTriangleIndexVertexArray> meshData;
    std::unique_ptr<btBvhTriangleMeshShape> groundShape;
    btSphereShape sphere{0.4f};
    btBoxShape box{btVector3(0.35f, 0.35f, 0.35f)};
    btCapsuleShape capsule{0.4f, 0.6f};  // radius, cylinder part: 1.4 m tall in all
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    // The bodies vector is destroyed before the world, whose destructor visits the objects still
    // registered, so they are taken out here.
    ~Impl() {
        for (auto& b : bodies) world.removeRigidBody(b.get());
    }

    btRigidBody* add(btCollisionShape* shape, btScalar mass, const btVector3& at) {
        btVector3 inertia(0, 0, 0);
        // Mass 0 makes a body static; its inertia stays zero, and the ground's mesh shape does not
        // support computing one.
        if (mass > 0) shape->calculateLocalInertia(mass, inertia);
        states.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at)));
        btRigidBody::btRigidBodyConstructionInfo info(mass, states.back().get(), shape, inertia);
        info.m_friction = 0.70710678f;
        info.m_restitution = 0;
        info.m_angularDamping = 0.05f;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }
};

BulletScene::BulletScene(int n, bool allowSleep) : mImpl(std::make_unique<Impl>()) {
    Impl& s = *mImpl;
    s.world.setGravity(btVector3(0, -9.81f, 0));
    s.world.getSolverInfo().m_numIterations = 8;
    const int cells = 100, side = cells + 1;
    for (int z = 0; z < side; ++z) {
        for (int x = 0; x < side; ++x) {
            s.verts.insert(s.verts.end(), {static_cast<btScalar>(x - 50), 0, static_cast<btScalar>(z - 50)});
        }
    }
    for (int z = 0; z < cells; ++z) {
        for (int x = 0; x < cells; ++x) {
            const int a = z * side + x, b = (z + 1) * side + x, c = (z + 1) * side + x + 1, d = z * side + x + 1;
            s.tris.insert(s.tris.end(), {a, b, c, a, c, d});
        }
    }
    // Points into tris and verts without copying, so both must be complete here and not grow
    // later: 20,000 triangles over 101 x 101 = 10,201 points.
    s.meshData = std::make_unique<btTriangleIndexVertexArray>(cells * cells * 2, s.tris.data(), 3 * sizeof(int),
                                                              side * side, s.verts.data(), 3 * sizeof(btScalar));
    s.groundShape = std::make_unique<btBvhTriangleMeshShape>(s.meshData.get(), true);
    s.add(s.groundShape.get(), 0, btVector3(0, 0, 0));
    for (int i = 0; i < n; ++i) {
        // Rows of 32, 1.4 m apart: body 999 is in row 31, column 7, at x = -12.2, y = 0.8, z =
        // 21.4.
        const btVector3 at(static_cast<btScalar>((i % 32) * 1.4 - 22), static_cast<btScalar>(0.8 + (i % 3) * 0.05),
                           static_cast<btScalar>((i / 32) * 1.4 - 22));
        btCollisionShape* shape = i % 3 == 0 ? static_cast<btCollisionShape*>(&s.sphere)
                                  : i % 3 == 1 ? static_cast<btCollisionShape*>(&s.box)
                                               : static_cast<btCollisionShape*>(&s.capsule);
        btRigidBody* body = s.add(shape, 1, at);
        if (i % 3 == 2) body->setAngularFactor(btVector3(0, 0, 0));
        if (!allowSleep) body->setActivationState(DISABLE_DEACTIVATION);
    }
}

// Defined here because unique_ptr needs the complete Impl to delete it.
BulletScene::~BulletScene() = default;

// With 0 substeps Bullet takes one step of exactly 0.05 s instead of splitting it into its default
// 1/60 s steps.
void BulletScene::step() { mImpl->world.stepSimulation(0.05f, 0); }

void BulletScene::shove(int body, double jx, double jy, double jz) {
    btRigidBody* b = mImpl->bodies[static_cast<size_t>(body) + 1].get();  // 0 is the ground
    // A sleeping body is not moved by the step, so it is woken first.
    b->activate(true);
    b->applyCentralImpulse(btVector3(static_cast<btScalar>(jx), static_cast<btScalar>(jy), static_cast<btScalar>(jz)));
}

int BulletScene::bodyCount() const { return static_cast<int>(mImpl->bodies.size()) - 1; }

int BulletScene::sleepingCount() const {
    int asleep = 0;
    for (size_t i = 1; i < mImpl->bodies.size(); ++i) asleep += mImpl->bodies[i]->isActive() ? 0 : 1;
    return asleep;
}

double BulletScene::lowestY() const {
    // Also the result when there are no bodies. The ground is skipped, as its centre at 0 would
    // hide any higher minimum.
    double lowest = 1e9;
    for (size_t i = 1; i < mImpl->bodies.size(); ++i) {
        lowest = std::min(lowest, static_cast<double>(mImpl->bodies[i]->getCenterOfMassPosition().y()));
    }
    return lowest;
}

}  // namespace bench
