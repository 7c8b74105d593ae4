/*
 * Fills a light's state from the JSON fields of a template. Simple values are read straight into
 * the members, and the sprite is resolved to a texture through the template reader.
 */
#include "engine/ui/Light2D.h"

#include <stdexcept>

#include "engine/FieldReader.h"
#include "engine/Template.h"
#include "engine/Texture.h"

namespace engine {

void Light2D::readFields(const nlohmann::json& fields, TemplateReader& reader) {
    std::string type;
    fields::read(fields, "lightType", type);
    // An empty text leaves the current type in place; any other unknown text throws before the
    // later fields are read.
    if (!type.empty()) {
        if (type == "Parametric") lightType = Light2DType::Parametric;
        else if (type == "Freeform") lightType = Light2DType::Freeform;
        else if (type == "Sprite") lightType = Light2DType::Sprite;
        else if (type == "Global") lightType = Light2DType::Global;
        else throw std::runtime_error("field \"lightType\" must be Parametric, Freeform, Sprite or Global");
    }
    fields::read(fields, "intensity", intensity);
    fields::read(fields, "color", color);
    if (fields.contains("sprite")) sprite = reader.assetAs<Texture2D>(fields["sprite"]);
}

}  // namespace engine
