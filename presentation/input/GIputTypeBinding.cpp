/*
 * Exposes the gesture kinds to scripts as named constants; a new enumerator needs its own entry
 * here to be visible.
 */
#include "core/script/Bind.h"
#include "presentation/input/GIputType.h"

namespace Client {

void BindGIputType(script::Class<GIputType>& c) {
    c.Constant("DRAG", GIputType::DRAG)
        .Constant("CLICK", GIputType::CLICK)
        .Constant("CLICK_DOWN", GIputType::CLICK_DOWN)
        .Constant("CLICK_UP", GIputType::CLICK_UP)
        .Constant("LONG_PRESS", GIputType::LONG_PRESS);
}

}  // namespace Client
