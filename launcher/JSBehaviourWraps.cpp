// The ComponentsWrap side of JSBehaviour: the wrap lookup and the wrap references of its
// template fields and copies.
#include "launcher/JSBehaviour.h"

#include "engine/FieldReader.h"
#include "engine/Template.h"

namespace Client {

// Until the scene presentation's holder type is available, no wrap can be named by content.
void JSBehaviour::readWraps(const nlohmann::json& f, engine::TemplateReader&) {
    if (f.contains("AllWraps") && !f["AllWraps"].is_array()) engine::fields::fail("AllWraps", "an array of component references");
}

void JSBehaviour::remapWraps(const engine::ReferenceMap&) {}

}  // namespace Client
