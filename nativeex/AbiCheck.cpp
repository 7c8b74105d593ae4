// Compiles the ABI header together with the families' own headers, so a declaration that
// drifts from its implementation fails the build instead of misbehaving through dlsym.
#include "nativeex/NativeEx.h"
#include "nativeex/sql/SqlEntryPoints.h"
#include "nativeex/udp/UdpMessages.h"

static_assert(sizeof(NxFVector3) == 24, "NxFVector3 must be 24 bytes");
static_assert(sizeof(NxFVector4) == 32, "NxFVector4 must be 32 bytes");
static_assert(sizeof(NxPhyHitInfo) == 56, "NxPhyHitInfo must be 56 bytes");
static_assert(sizeof(NxNavBuildSetting) == 112, "NxNavBuildSetting must be 112 bytes");
