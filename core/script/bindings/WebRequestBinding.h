// Binding of the engine's web request (engine/WebRequest), as scripts read a finished fetch.
#pragma once

namespace engine {
class WebRequest;
}

namespace script {
template <class T> class Class;

void BindWebRequest(Class<engine::WebRequest>& c);
} // namespace script
