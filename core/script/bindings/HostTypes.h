// Bindings of the host types that live below the script layer: the logging facade
// (foundation/) and the fixed-point value types (core/world/). Their folders cannot include
// the binder, so their member tables live here; types of core/ and above keep theirs next to
// the type.
#pragma once

class Logger;

namespace GCore {
struct F64;
struct FVector3;
struct FVector4;
struct PhyHitInfo;
struct NavBuildSetting;
class MonoPInvokeCallbackAttribute;
} // namespace GCore

namespace script {
template <class T> class Class;

void BindLogger(Class<Logger>& c);
void BindF64(Class<GCore::F64>& c);
void BindFVector3(Class<GCore::FVector3>& c);
void BindFVector4(Class<GCore::FVector4>& c);
void BindPhyHitInfo(Class<GCore::PhyHitInfo>& c);
void BindNavBuildSetting(Class<GCore::NavBuildSetting>& c);
void BindMonoPInvokeCallbackAttribute(Class<GCore::MonoPInvokeCallbackAttribute>& c);
} // namespace script
