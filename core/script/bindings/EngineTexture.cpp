// The engine's 2D texture as scripts see it: made from a size or PNG bytes, texels read and
// written as RGBA bytes, and the sampling filter.
#include "core/script/bindings/EngineTypes.h"

#include "core/script/Bind.h"
#include "engine/Texture.h"

namespace script {

void BindFilterMode(Class<engine::FilterMode>& c) {
    using F = engine::FilterMode;
    c.Constant("Point", F::Point).Constant("Bilinear", F::Bilinear).Constant("Trilinear", F::Trilinear);
}

void BindTexture2D(Class<engine::Texture2D>& c) {
    using engine::Texture2D;
    c.Base<engine::Object>()
        .Ctor<int32_t, int32_t>()
        .Property("width", [](const Texture2D& t) { return int32_t(t.width()); })
        .Property("height", [](const Texture2D& t) { return int32_t(t.height()); })
        .Property("filterMode", [](const Texture2D& t) { return t.filterMode(); },
                  [](Texture2D& t, engine::FilterMode m) { t.setFilterMode(m); })
        .Method("fromPng", &Texture2D::fromPng)
        .Method("loadImage", &Texture2D::loadImage)
        .Property("pngBytes", [](const Texture2D& t) { return t.pngBytes(); })
        .Property("pixels", [](const Texture2D& t) { return t.pixels(); })
        .Method("setPixels", &Texture2D::setPixels)
        .Method("apply", &Texture2D::apply)
        .Property("isCompressed", &Texture2D::isCompressed)
        .Property("highQualityCompression", &Texture2D::highQualityCompression)
        .Method("compress", &Texture2D::compress)
        .Method("release", &Texture2D::release);
}

} // namespace script
