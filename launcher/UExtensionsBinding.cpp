// Script bindings of the helper statics (UExtensions, Defines) and the cast record.
#include "launcher/UExtensionsBinding.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "core/script/AutoStaticCodeRegister.h"
#include "core/script/Bind.h"
#include "data/messages/Messages.h"
#include "launcher/RayCastPara.h"
#include "launcher/UExtensions.h"
#include "engine/Camera.h"
#include "engine/Material.h"
#include "engine/Renderer.h"
#include "engine/UIRect.h"
#include "engine/ui/UIObject.h"

namespace Client {
namespace {

// Absent (null or undefined) stays absent; any other value is parsed from its text.
std::optional<std::string> TextOf(const script::Object& v) {
    // Absence is kept apart from an empty text up to here, although the ...Safe parsers answer 0
    // for both.
    if (v.IsNull()) return std::nullopt;
    // A number takes the same way as a string. If the text is "12.5", floatSafe gives 12.5 while
    // intSafe gives 0, because of the fraction.
    return v.ToString();
}

// Durations cross as milliseconds in a number.
TimeSpan SpanOf(double milliseconds) {
    // The cast cuts toward zero to whole ticks: 1.5 ms becomes 15000 ticks, and 0.00019 ms (1.9
    // ticks) becomes 1. The result must fit the 64-bit tick count, about 9.2e14 ms either way.
    return std::chrono::duration_cast<TimeSpan>(std::chrono::duration<double, std::milli>(milliseconds));
}

}  // namespace

// The quoted names are what scripts call, so renaming a C++ method must leave its string alone.
// cloneMono has no entry, since a template has no single address to bind.
void BindUExtensions(script::Class<UExtensions>& c) {
    using U = UExtensions;
    // centerPos and setPosByCenter appear twice under one name, and Overload picks the C++
    // function by its parameter types, as the bare address would be ambiguous. The lambdas convert
    // arguments first: 90061000 ms is 1 day, 1 hour, 1 minute and 1 second, so Desc_Limit_H gives
    // "25:01:01", while Desc keeps just the first eight characters, "1.01:01:".
    c.Method("ToUV3", &U::ToUV3)
        .Method("ToFV3", &U::ToFV3)
        .Method("getVal", &U::getVal)
        .Method("toVector3", &U::toVector3)
        .Method("setVal", &U::setVal)
        .Method("toFlot3", &U::toFlot3)
        .Method("setXZVal", &U::setXZVal)
        .Method("setXYVal", &U::setXYVal)
        .Method("setYval", &U::setYval)
        .Method("setXval", &U::setXval)
        .Method("addMaterial", &U::addMaterial)
        .Method("removeMaterial", &U::removeMaterial)
        .Method("setLayer", &U::setLayer)
        .Method("setStatic", &U::setStatic)
        .Method("pdSetPosition", &U::pdSetPosition)
        .Method("pdSetParent", &U::pdSetParent)
        .Method("IsInView", &U::IsInView)
        .Method("centerPos", script::Overload<const engine::ui::UIObject&>(&U::centerPos))
        .Method("centerPos", script::Overload<const engine::UIRect&>(&U::centerPos))
        .Method("setPosByCenter", script::Overload<engine::ui::UIObject&, const engine::Vector2&>(&U::setPosByCenter))
        .Method("setPosByCenter", script::Overload<engine::UIRect&, const engine::Vector2&>(&U::setPosByCenter))
        .Method("xzDist", &U::xzDist)
        .Method("xzAngle", &U::xzAngle)
        .Method("xzPointTo", &U::xzPointTo)
        .Method("DirAngle", &U::DirAngle)
        .Method("rotDir", &U::rotDir)
        .Method("rotDir3DByAxisy", &U::rotDir3DByAxisy)
        .Method("CastCollider", &U::CastCollider)
        .Method("CastColliderAllX", &U::CastColliderAllX)
        .Method("NewCasts", &U::NewCasts)
        .Method("equal", &U::equal)
        .Method("clamp", &U::clamp)
        .Method("Desc", [](double ms) { return U::Desc(SpanOf(ms)); })
        .Method("Desc_Limit_H", [](double ms) { return U::Desc_Limit_H(SpanOf(ms)); })
        .Method("Desc_Minu_Sec", &U::Desc_Minu_Sec)
        .Method("Desc_Hour_Miun_Sec", &U::Desc_Hour_Miun_Sec)
        .Method("String2Bytes", &U::String2Bytes)
        .Method("Bytes2String", &U::Bytes2String)
        .Method("intSafe", [](const script::Object& v) { return U::intSafe(TextOf(v)); })
        .Method("longSafe", [](const script::Object& v) { return U::longSafe(TextOf(v)); })
        .Method("floatSafe", [](const script::Object& v) { return U::floatSafe(TextOf(v)); })
        .Method("doubleSafe", [](const script::Object& v) { return U::doubleSafe(TextOf(v)); })
        .Method("delFiles", &U::delFiles)
        .Method("GetAttr", &U::GetAttr);
}

// IntList returns by value, so each call starts from a new empty list and nothing is shared
// between callers.
void BindDefines(script::Class<Defines>& c) { c.Method("IntList", &Defines::IntList); }

// The two transforms are held as engine::Ref, so they go through properties that hand out the raw
// pointer and wrap it again on assignment, where the plain vectors can be bound as fields.
void BindRayCastPara(script::Class<RayCastPara>& c) {
    // Scripts need the constructor to make the record that CastColliderAllX takes by reference.
    c.Ctor<>()
        .Field("normal", &RayCastPara::normal)
        .Field("point", &RayCastPara::point)
        .Field("normal1", &RayCastPara::normal1)
        .Field("point1", &RayCastPara::point1)
        .Property("transform", [](RayCastPara& p) { return p.transform.get(); },
                  [](RayCastPara& p, engine::Transform* t) { p.transform = engine::Ref<engine::Transform>(t); })
        .Property("transform1", [](RayCastPara& p) { return p.transform1.get(); },
                  [](RayCastPara& p, engine::Transform* t) { p.transform1 = engine::Ref<engine::Transform>(t); });
}

void RegisterUExtensionsTypes() {
    static std::once_flag once;
    // If AddTypes throws, call_once leaves the flag unset and passes the exception on, so a later
    // call registers again.
    std::call_once(once, [] {
        using script::Entry;
        using script::Kind;
        AutoStaticCodeRegister::AddTypes(AutoStaticCodeRegister::Group::Client,
                                         {
                                             Entry<UExtensions, &BindUExtensions>("UExtensions", Kind::Static),
                                             Entry<Defines, &BindDefines>("Defines", Kind::Static),
                                             Entry<RayCastPara, &BindRayCastPara>("RayCastPara"),
                                         });
    });
}

}  // namespace Client
