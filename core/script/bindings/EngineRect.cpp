// The engine's rectangle (a position and a size), as the camera rig's limit takes it.
#include "core/script/bindings/EngineTypes.h"

#include "core/script/Bind.h"
#include "engine/Math.h"

namespace script {

void BindRect(Class<engine::Rect>& c) {
    using engine::Rect;
    c.Factory([](float x, float y, float width, float height) { return Rect{x, y, width, height}; },
              Defaults(0.f, 0.f, 0.f, 0.f))
        .Field("x", &Rect::x)
        .Field("y", &Rect::y)
        .Field("width", &Rect::width)
        .Field("height", &Rect::height)
        .Method("Contains", &Rect::Contains)
        .Method("op_Equality", [](Rect a, Rect b) { return a == b; });
}

} // namespace script
