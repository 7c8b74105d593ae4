/*
 * Fills the script binder's member tables for the logging facade and the GCore value types: each
 * function receives one Class<T> and chains its constructors, methods, properties and fields onto
 * it. The logger's entries are mostly lambdas, since script values must first pass through
 * ToObjects or a null check before its static functions can take them. The GCore types need no
 * such step and are bound straight from their constructors and member pointers. The functions
 * share no state and do not call each other, but the order of constructors inside a table matters,
 * as BindF64 shows.
 */
#include "core/script/bindings/HostTypes.h"

#include "core/script/Bind.h"
#include "core/world/F64.h"
#include "core/world/FVector3.h"
#include "core/world/FVector4.h"
#include "core/world/MonoPInvokeCallbackAttribute.h"
#include "core/world/NavBuildSetting.h"
#include "core/world/PhyHitInfo.h"
#include "foundation/Logger.h"

namespace script {
namespace {

// A script's value list as the logging facade takes it: each value's text form, absent for
// null and undefined.
Logger::Objects ToObjects(const std::vector<Object>& values) {
    // The output keeps one entry per input value, so positions survive: three values with a null
    // in the middle give text, nullopt, text rather than a list of two.
    Logger::Objects out;
    out.reserve(values.size());
    for (const auto& v : values) {
        if (v.IsNull()) out.emplace_back(std::nullopt);
        else out.emplace_back(v.ToString());
    }
    return out;
}

} // namespace

// The entries take no instance because Logger's state is static, so a change made through one
// script object is seen through all others. ToObjects runs before Logger is called, so the
// arguments are turned into text whatever Level is set to. Writing content and calling
// SetFilterStr both end in Logger::SetFilterStr.
void BindLogger(Class<Logger>& c) {
    using V = std::vector<Object>;
    c.Ctor<>()
        .Method("Trace", [](V v) { Logger::Trace(ToObjects(v)); }, kParams)
        .Method("Debug", [](V v) { Logger::Debug(ToObjects(v)); }, kParams)
        .Method("Info", [](V v) { Logger::Info(ToObjects(v)); }, kParams)
        .Method("Warn", [](V v) { Logger::Warn(ToObjects(v)); }, kParams)
        .Method("Error", [](V v) { Logger::Error(ToObjects(v)); }, kParams)
        .Method("Fatal", [](V v) { Logger::Fatal(ToObjects(v)); }, kParams)
        .Method("toMessage", [](V v) { return Logger::toMessage(ToObjects(v)); }, kParams)
        .Method("SetFilterStr", [](Object str) {
            // Null is passed on as nullopt and not as text, which keeps "no string" distinct from
            // an empty string.
            if (str.IsNull()) Logger::SetFilterStr(std::nullopt);
            else Logger::SetFilterStr(str.ToString());
        })
        .Property("Level", [] { return Logger::Level(); }, [](int32_t mask) { Logger::Level(mask); })
        .Property("content", [] { return Logger::content(); }, [](std::string text) { Logger::SetFilterStr(text); })
        .Property("clntLog", [] { return Logger::clntLog(); }, [](Logger::Sink s) { Logger::clntLog(std::move(s)); })
        .Property("clntWarning", [] { return Logger::clntWarning(); }, [](Logger::Sink s) { Logger::clntWarning(std::move(s)); })
        .Property("clntLogError", [] { return Logger::clntLogError(); }, [](Logger::Sink s) { Logger::clntLogError(std::move(s)); })
        .Property("writer", [] { return Logger::writer(); }, [](std::shared_ptr<std::ostream> w) { Logger::writer(std::move(w)); });
}

void BindF64(Class<GCore::F64>& c) {
    // The float constructor comes first: a script number is a float value, a BigInt a raw one.
    c.Ctor<float>()
        .Ctor<int32_t>()
        .Ctor<int64_t>()
        .Field("val", &GCore::F64::val)
        .Method("ToFloat", &GCore::F64::ToFloat)
        .Method("ToString", &GCore::F64::ToString);
}

void BindFVector3(Class<GCore::FVector3>& c) {
    using GCore::F64;
    // The F64 overload has no defaults, so it needs all three components. The other three fill
    // absent components with zero: a single int32_t 5 gives the components 5, 0, 0.
    c.Ctor<F64, F64, F64>()
        .Ctor<int64_t, int64_t, int64_t>(Defaults(0, 0, 0))
        .Ctor<int32_t, int32_t, int32_t>(Defaults(0, 0, 0))
        .Ctor<float, float, float>(Defaults(0.f, 0.f, 0.f))
        .Field("X", &GCore::FVector3::X)
        .Field("Y", &GCore::FVector3::Y)
        .Field("Z", &GCore::FVector3::Z)
        .Method("ToString", &GCore::FVector3::ToString);
}

void BindFVector4(Class<GCore::FVector4>& c) {
    using GCore::F64;
    // Same scheme as BindFVector3 with a fourth component: four F64 values or none of that
    // overload, while the plain number overloads default each component to zero.
    c.Ctor<F64, F64, F64, F64>()
        .Ctor<int64_t, int64_t, int64_t, int64_t>(Defaults(0, 0, 0, 0))
        .Ctor<int32_t, int32_t, int32_t, int32_t>(Defaults(0, 0, 0, 0))
        .Ctor<float, float, float, float>(Defaults(0.f, 0.f, 0.f, 0.f))
        .Field("X", &GCore::FVector4::X)
        .Field("Y", &GCore::FVector4::Y)
        .Field("Z", &GCore::FVector4::Z)
        .Field("W", &GCore::FVector4::W)
        .Method("ToString", &GCore::FVector4::ToString);
}

void BindPhyHitInfo(Class<GCore::PhyHitInfo>& c) {
    c.Ctor<>()
        .Field("enttId", &GCore::PhyHitInfo::enttId)
        .Field("hitPoint", &GCore::PhyHitInfo::hitPoint)
        .Field("hitNormal", &GCore::PhyHitInfo::hitNormal);
}

void BindNavBuildSetting(Class<GCore::NavBuildSetting>& c) {
    using GCore::F64;
    using N = GCore::NavBuildSetting;
    // Neither constructor has defaults, so a script passes four F64 values or nothing at all; one
    // to three arguments match no overload. The remaining settings are reached through the fields.
    c.Ctor<F64, F64, F64, F64>()
        .Ctor<>()
        .Field("m_cellSize", &N::m_cellSize)
        .Field("m_cellHeight", &N::m_cellHeight)
        .Field("m_agentHeight", &N::m_agentHeight)
        .Field("m_agentRadius", &N::m_agentRadius)
        .Field("m_agentMaxClimb", &N::m_agentMaxClimb)
        .Field("m_agentMaxSlope", &N::m_agentMaxSlope)
        .Field("m_regionMinSize", &N::m_regionMinSize)
        .Field("m_regionMergeSize", &N::m_regionMergeSize)
        .Field("m_edgeMaxLen", &N::m_edgeMaxLen)
        .Field("m_edgeMaxError", &N::m_edgeMaxError)
        .Field("m_vertsPerPoly", &N::m_vertsPerPoly)
        .Field("m_detailSampleDist", &N::m_detailSampleDist)
        .Field("m_detailSampleMaxError", &N::m_detailSampleMaxError)
        .Field("m_tileSize", &N::m_tileSize);
}

// The empty body still gives the type a binding, only one without constructors or members; the
// parameter is unnamed because nothing is added to it.
void BindMonoPInvokeCallbackAttribute(Class<GCore::MonoPInvokeCallbackAttribute>&) {
    // Its constructor takes a host type descriptor, which scripts cannot make; objects the host
    // hands out still reach scripts.
}

} // namespace script
