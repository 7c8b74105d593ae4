// The JSON value converter lives with the binder (core/script/JsonValue.h); the launcher's
// bindings name it in their own namespace.
#pragma once

#include "core/script/JsonValue.h"

namespace Client {
using JsonValue = script::JsonValue;
}  // namespace Client
