// Per-renderer overrides of material properties, applied without touching the (possibly
// shared) materials: a renderer keeps one block for all its materials and one per material
// index, and what it would draw with is the material's value unless a block overrides it
// (a per-index block before the all-materials one). Blocks are values: a renderer keeps a
// copy of what it is given. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/Math.h"

namespace engine {

class Texture;

class MaterialPropertyBlock {
public:
    void setFloat(const std::string& prop, float v) { mFloats[prop] = v; }
    float getFloat(const std::string& prop) const;
    void setVector(const std::string& prop, Vector4 v) { mVectors[prop] = v; }
    Vector4 getVector(const std::string& prop) const;
    void setColor(const std::string& prop, Color c) { mColors[prop] = c; }
    Color getColor(const std::string& prop) const;
    void setTexture(const std::string& prop, std::shared_ptr<Texture> t) { mTextures[prop] = std::move(t); }
    std::shared_ptr<Texture> getTexture(const std::string& prop) const;

    bool hasFloat(const std::string& prop) const { return mFloats.count(prop) > 0; }
    bool hasVector(const std::string& prop) const { return mVectors.count(prop) > 0; }
    bool hasColor(const std::string& prop) const { return mColors.count(prop) > 0; }
    bool isEmpty() const { return mFloats.empty() && mVectors.empty() && mColors.empty() && mTextures.empty(); }
    void clear();

    const std::map<std::string, float>& floats() const { return mFloats; }

private:
    std::map<std::string, float> mFloats;
    std::map<std::string, Vector4> mVectors;
    std::map<std::string, Color> mColors;
    std::map<std::string, std::shared_ptr<Texture>> mTextures;
};

}  // namespace engine
