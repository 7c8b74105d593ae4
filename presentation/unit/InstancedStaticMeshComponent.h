// InstancedStaticMeshComponent and InstTrans: the instanced-mesh interface scripts may call
// on every unit. This host draws no instanced meshes, so every operation returns at once and
// changes nothing.
#pragma once

#include <cstdint>

namespace Client {

class InstTrans {
public:
    InstTrans() = default;
};

class InstancedStaticMeshComponent {
public:
    InstancedStaticMeshComponent() = default;
    void ClearInstances() {}
    void UpdateInstanceTransform(int32_t, const InstTrans&, bool, bool) {}
    // Always 0.
    int32_t AddInstanceWorldSpace(const InstTrans&) { return 0; }
};

}  // namespace Client

namespace script {
template <class T>
class Class;
}

namespace Client {
void BindInstTrans(script::Class<InstTrans>& c);
void BindInstancedStaticMeshComponent(script::Class<InstancedStaticMeshComponent>& c);
}  // namespace Client
