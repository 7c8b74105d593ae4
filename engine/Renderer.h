// Renderers without a GPU: what would be drawn, with which materials and in which order.
//
// A renderer holds shared materials (the same Material objects other renderers may hold);
// material() gives this renderer its own copy of the first one on first use, so changes
// reach only this renderer. Property blocks (MaterialPropertyBlock.h) override material
// values for this renderer alone, for all its materials or for one material index. Sorting: lower sortingOrder draws first within a sorting layer.
// Template fields (all optional): "materials": [{"asset": path} | inline material (Material.h)],
// "sortingOrder", "sortingLayer"; MeshRenderer and SkinnedMeshRenderer add "mesh"; SpriteRenderer "sprite"
// ({"asset": path}), "color" [r, g, b, a], "flipX", "flipY"; LineRenderer "positions"
// [[x, y, z], ...], "startWidth", "endWidth", "useWorldSpace". Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/MaterialPropertyBlock.h"
#include "engine/Math.h"

namespace engine {

class Material;
class Texture2D;

class Renderer : public Component {
public:
    const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return mMaterials; }
    void setSharedMaterials(std::vector<std::shared_ptr<Material>> materials) {
        mMaterials = std::move(materials);
        mOwnsFirst = false;
    }
    std::shared_ptr<Material> sharedMaterial() const { return mMaterials.empty() ? nullptr : mMaterials.front(); }
    void setSharedMaterial(std::shared_ptr<Material> m);
    // This renderer's own copy of its first material (made on first use); null when none.
    std::shared_ptr<Material> material();

    // The block for every material.
    void setPropertyBlock(const MaterialPropertyBlock& block) { mBlock = block; }
    // The block for one material index; std::out_of_range outside the material list.
    void setPropertyBlock(const MaterialPropertyBlock& block, int materialIndex);
    // Copies the block in use (for all materials, or for the index) into `out`; an index
    // without a block of its own gives an empty block.
    void getPropertyBlock(MaterialPropertyBlock& out) const { out = mBlock; }
    void getPropertyBlock(MaterialPropertyBlock& out, int materialIndex) const;
    bool hasPropertyBlock() const { return !mBlock.isEmpty() || !mIndexBlocks.empty(); }
    // What material `materialIndex` would be drawn with for a float property: the index's
    // block, then the all-materials block, then the material itself (0 without one).
    float effectiveFloat(int materialIndex, const std::string& prop) const;

    int sortingOrder() const { return mSortingOrder; }
    void setSortingOrder(int order) { mSortingOrder = order; }
    const std::string& sortingLayerName() const { return mSortingLayer; }
    void setSortingLayerName(std::string name) { mSortingLayer = std::move(name); }

    void readFields(const nlohmann::json& fields, TemplateReader& reader) override;

protected:
    Renderer() = default;
    Renderer(const Renderer&) = default;
    // Fields of the derived type; the base reads the common ones first.
    virtual void readOwnFields(const nlohmann::json&, TemplateReader&) {}

private:
    std::vector<std::shared_ptr<Material>> mMaterials;
    bool mOwnsFirst = false;
    MaterialPropertyBlock mBlock;
    std::map<int, MaterialPropertyBlock> mIndexBlocks;
    int mSortingOrder = 0;
    std::string mSortingLayer = "Default";
};

class MeshRenderer final : public ComponentOf<MeshRenderer, Renderer> {
public:
    std::string meshName;

protected:
    void readOwnFields(const nlohmann::json& f, TemplateReader& r) override;
};

// A renderer of a mesh deformed by bones; headless it keeps the mesh name and its materials.
class SkinnedMeshRenderer final : public ComponentOf<SkinnedMeshRenderer, Renderer> {
public:
    std::string meshName;

protected:
    void readOwnFields(const nlohmann::json& f, TemplateReader& r) override;
};

class SpriteRenderer final : public ComponentOf<SpriteRenderer, Renderer> {
public:
    std::shared_ptr<Texture2D> sprite;
    Color color = Color::white();
    bool flipX = false;
    bool flipY = false;

protected:
    void readOwnFields(const nlohmann::json& f, TemplateReader& r) override;
};

class LineRenderer final : public ComponentOf<LineRenderer, Renderer> {
public:
    int positionCount() const { return static_cast<int>(mPositions.size()); }
    // Throws std::invalid_argument for a negative count.
    void setPositionCount(int n);
    // Throws std::out_of_range.
    void setPosition(int index, Vector3 p);
    Vector3 getPosition(int index) const;
    void setPositions(std::vector<Vector3> p) { mPositions = std::move(p); }
    const std::vector<Vector3>& positions() const { return mPositions; }
    float startWidth = 1;
    float endWidth = 1;
    Color startColor = Color::white();
    Color endColor = Color::white();
    bool useWorldSpace = true;

protected:
    void readOwnFields(const nlohmann::json& f, TemplateReader& r) override;

private:
    std::vector<Vector3> mPositions;
};

}  // namespace engine
