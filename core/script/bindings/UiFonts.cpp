// The UI toolkit's fonts, XML reader and strings source, its stage camera marker and the 2D
// light it puts on the UI root, as scripts see them.
#include "core/script/bindings/UiTypes.h"

#include "core/script/Bind.h"
#include "core/script/bindings/ContainerBinding.h"
#include "engine/Camera.h"
#include "engine/Texture.h"
#include "engine/ui/Font.h"
#include "engine/ui/Light2D.h"
#include "engine/ui/StageCamera.h"
#include "engine/ui/Strings.h"

namespace script {

using namespace engine::ui;

// The Base call links Font to Asset, whose own table adds assetPath and release.
void BindFont(Class<engine::Font>& c) { c.Base<engine::Asset>().Ctor<std::string>(); }

// No constructor is bound, so a script cannot make a bare BaseFont; it makes a DynamicFont, which
// inherits the name property from here.
void BindBaseFont(Class<BaseFont>& c) {
    c.Property("name", [](BaseFont& f) { return f.name(); }, [](BaseFont& f, std::string n) { f.setName(std::move(n)); });
}

void BindDynamicFont(Class<DynamicFont>& c) {
    // The native font is passed as a shared_ptr, so the toolkit font can share its ownership with
    // the script's handle.
    c.Base<BaseFont>()
        .Ctor<std::string, std::shared_ptr<engine::Font>>()
        .Property("nativeFont", [](DynamicFont& f) { return f.nativeFont(); }, &DynamicFont::setNativeFont);
}

void BindFontManager(Class<FontManager>& c) {
    // The single default belongs to the last parameter of registerFont, so a script may leave that
    // argument out and an empty string is passed.
    c.Method("registerFont", &FontManager::registerFont, Defaults(std::string()))
        .Method("unregisterFont", &FontManager::unregisterFont)
        .Method("getFont", &FontManager::getFont)
        .Method("names", &FontManager::names)
        .Method("clear", &FontManager::clear);
}

void BindXmlDocument(Class<XmlDocument>& c) {
    // A document starts out empty, so parse comes before reading rootName or elements. The getter
    // lambdas return by value: a script gets a copy of the element list, and changing that list
    // leaves the document as it was.
    c.Ctor<>()
        .Method("parse", &XmlDocument::parse)
        .Property("rootName", [](XmlDocument& d) { return d.rootName(); })
        .Property("elements", [](XmlDocument& d) { return d.elements(); });
}

void BindXmlElement(Class<XmlDocument::Element>& c) {
    using E = XmlDocument::Element;
    c.Ctor<>().Field("name", &E::name).Field("attributes", &E::attributes).Field("text", &E::text);
}

void BindStringsSource(Class<StringsSource>& c) {
    // The unary plus turns the lambda into a plain function pointer, and size needs no instance.
    // The cast narrows the count to the int32_t used for counts across these bindings.
    c.Method("setSource", &StringsSource::setSource)
        .Method("clear", &StringsSource::clear)
        .Method("lookup", &StringsSource::lookup)
        .Method("size", +[]() { return int32_t(StringsSource::size()); });
}

void BindStageCamera(Class<StageCamera>& c) {
    c.Base<engine::Component>().Ctor<>().Method("first", &StageCamera::first).Property("camera", &StageCamera::camera);
}

void BindLight2D(Class<engine::Light2D>& c) {
    using L = engine::Light2D;
    // These are data members bound directly, so access through them runs no getter or setter
    // function of Light2D.
    c.Base<engine::Component>()
        .Ctor<>()
        .Field("lightType", &L::lightType)
        .Field("color", &L::color)
        .Field("intensity", &L::intensity)
        .Field("sprite", &L::sprite);
}

void BindLight2DType(Class<engine::Light2DType>& c) {
    using T = engine::Light2DType;
    c.Constant("Parametric", T::Parametric).Constant("Freeform", T::Freeform).Constant("Sprite", T::Sprite).Constant("Global", T::Global);
}

// The container types get their members from the shared BindList and BindMap templates, so a
// change there reaches every list and map bound this way.
void BindListXmlElement(Class<std::vector<XmlDocument::Element>>& c) { BindList(c); }
void BindMapStringBaseFont(Class<std::map<std::string, std::shared_ptr<BaseFont>>>& c) { BindMap(c); }

} // namespace script
