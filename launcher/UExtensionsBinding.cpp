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

namespace Client {
namespace {

// Absent (null or undefined) stays absent; any other value is parsed from its text.
std::optional<std::string> TextOf(const script::Object& v) {
    if (v.IsNull()) return std::nullopt;
    return v.ToString();
}

// Durations cross as milliseconds in a number.
TimeSpan SpanOf(double milliseconds) {
    return std::chrono::duration_cast<TimeSpan>(std::chrono::duration<double, std::milli>(milliseconds));
}

}  // namespace

void BindUExtensions(script::Class<UExtensions>& c) {
    using U = UExtensions;
    c.Method("equal", &U::equal)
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

void BindDefines(script::Class<Defines>& c) { c.Method("IntList", &Defines::IntList); }

void BindRayCastPara(script::Class<RayCastPara>& c) { c.Ctor<>(); }

void RegisterUExtensionsTypes() {
    static std::once_flag once;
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
