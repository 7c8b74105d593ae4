// Materials without a GPU: a named set of float, vector, colour and texture properties with a
// shader name and render queue. Copies (the copy constructor) are independent instances.
// Reading a property that was never set gives 0 / black / null; hasProperty tells them apart.
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/Asset.h"
#include "engine/Math.h"

namespace engine {

class Texture;
class TemplateReader;

class Material final : public Asset {
public:
    explicit Material(std::string name = {}, std::string shader = "Standard");
    Material(const Material& other);

    const std::string& shaderName() const { return mShader; }
    void setShaderName(std::string s) { mShader = std::move(s); }
    int renderQueue() const { return mRenderQueue; }
    void setRenderQueue(int q) { mRenderQueue = q; }

    void setFloat(const std::string& prop, float v) { mFloats[prop] = v; }
    float getFloat(const std::string& prop) const;
    void setColor(const std::string& prop, Color c) { mColors[prop] = c; }
    Color getColor(const std::string& prop) const;
    void setTexture(const std::string& prop, std::shared_ptr<Texture> t) { mTextures[prop] = std::move(t); }
    std::shared_ptr<Texture> getTexture(const std::string& prop) const;
    void setVector(const std::string& prop, Vector4 v) { mVectors[prop] = v; }
    Vector4 getVector(const std::string& prop) const;
    bool hasProperty(const std::string& prop) const;
    // Every property value of `other` (floats, vectors, colours, textures) replaces this
    // material's; the shader, render queue and name stay.
    void copyPropertiesFrom(const Material& other);

    // Inline material JSON: {"name", "shader", "renderQueue", "floats": {p: v},
    // "vectors": {p: [x, y, z, w]}, "colors": {p: [r, g, b, a]}, "textures": {p: {"asset": path}}}.
    static std::shared_ptr<Material> fromJson(const nlohmann::json& j, TemplateReader& reader);

private:
    std::string mShader;
    int mRenderQueue = 2000;
    std::map<std::string, float> mFloats;
    std::map<std::string, Color> mColors;
    std::map<std::string, std::shared_ptr<Texture>> mTextures;
    std::map<std::string, Vector4> mVectors;
};

}  // namespace engine
