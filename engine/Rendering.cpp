/*
 * Keeps materials, per-renderer overrides and cameras as plain data and answers questions about
 * them. Templates fill materials and components from JSON, with assets resolved through the
 * TemplateReader. A renderer shares its materials until material() swaps the first for a private
 * copy, and property blocks are consulted ahead of the material. Camera points travel from world
 * to viewport to screen and back, with z carried along as the distance in front of the camera.
 * Pixel sizes come from the target texture when one is set, otherwise from the current Screen.
 */
#include <stdexcept>

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/FieldReader.h"
#include "engine/GameObject.h"
#include "engine/Material.h"
#include "engine/Renderer.h"
#include "engine/Screen.h"
#include "engine/Template.h"
#include "engine/Texture.h"
#include "engine/Transform.h"

namespace engine {

// ---- material

Material::Material(std::string name, std::string shader) : mShader(std::move(shader)) { setName(std::move(name)); }

// Copies the property maps, so later edits to one material leave the other alone; the textures
// themselves stay shared, since the map holds pointers to them.
Material::Material(const Material& o)
    : Asset(o), mShader(o.mShader), mRenderQueue(o.mRenderQueue), mFloats(o.mFloats), mColors(o.mColors),
      mTextures(o.mTextures), mVectors(o.mVectors) {}

float Material::getFloat(const std::string& p) const {
    auto it = mFloats.find(p);
    return it == mFloats.end() ? 0.f : it->second;
}

Color Material::getColor(const std::string& p) const {
    auto it = mColors.find(p);
    return it == mColors.end() ? Color{0, 0, 0, 0} : it->second;
}

std::shared_ptr<Texture> Material::getTexture(const std::string& p) const {
    auto it = mTextures.find(p);
    return it == mTextures.end() ? nullptr : it->second;
}

Vector4 Material::getVector(const std::string& p) const {
    auto it = mVectors.find(p);
    return it == mVectors.end() ? Vector4{} : it->second;
}

bool Material::hasProperty(const std::string& p) const {
    return mFloats.count(p) || mColors.count(p) || mTextures.count(p) || mVectors.count(p);
}

// Merges rather than replaces: properties with the same name are overwritten, those only this
// material has survive, and shader and render queue stay as they are.
void Material::copyPropertiesFrom(const Material& o) {
    if (&o == this) return;
    for (const auto& [k, v] : o.mFloats) mFloats[k] = v;
    for (const auto& [k, v] : o.mColors) mColors[k] = v;
    for (const auto& [k, v] : o.mTextures) mTextures[k] = v;
    for (const auto& [k, v] : o.mVectors) mVectors[k] = v;
}

std::shared_ptr<Material> Material::fromJson(const nlohmann::json& j, TemplateReader& reader) {
    fields::requireObject(j, "material");
    std::string name, shader = "Standard";
    fields::read(j, "name", name);
    fields::read(j, "shader", shader);
    auto m = std::make_shared<Material>(name, shader);
    fields::read(j, "renderQueue", m->mRenderQueue);
    if (j.contains("floats")) {
        if (!j["floats"].is_object()) fields::fail("floats", "an object");
        for (auto& [k, v] : j["floats"].items()) {
            if (!v.is_number()) fields::fail("floats", "an object of numbers");
            m->setFloat(k, v.get<float>());
        }
    }
    if (j.contains("colors")) {
        if (!j["colors"].is_object()) fields::fail("colors", "an object");
        for (auto& [k, v] : j["colors"].items()) {
            Color c;
            // fields::read looks a value up by key, so the bare value is wrapped in a one-key
            // object first.
            fields::read(nlohmann::json{{"c", v}}, "c", c);
            m->setColor(k, c);
        }
    }
    if (j.contains("vectors")) {
        if (!j["vectors"].is_object()) fields::fail("vectors", "an object");
        for (auto& [k, v] : j["vectors"].items()) {
            // Vectors go through the colour reader too; r, g, b, a become the four components in
            // that order.
            Color c;
            fields::read(nlohmann::json{{"v", v}}, "v", c);
            m->setVector(k, {c.r, c.g, c.b, c.a});
        }
    }
    if (j.contains("textures")) {
        if (!j["textures"].is_object()) fields::fail("textures", "an object");
        for (auto& [k, v] : j["textures"].items()) m->setTexture(k, reader.assetAs<Texture>(v));
    }
    return m;
}

// ---- renderers

void Renderer::setSharedMaterial(std::shared_ptr<Material> m) {
    if (mMaterials.empty()) mMaterials.push_back(std::move(m));
    else mMaterials.front() = std::move(m);
    // Slot 0 counts as shared again, so the next material() copies it and edits do not reach other
    // renderers.
    mOwnsFirst = false;
}

std::shared_ptr<Material> Renderer::material() {
    if (mMaterials.empty() || !mMaterials.front()) return nullptr;
    // The flag makes the copy happen once. The copy takes slot 0, so sharedMaterial() returns it
    // from then on and later calls hand back the same object.
    if (!mOwnsFirst) {
        mMaterials.front() = std::make_shared<Material>(*mMaterials.front());
        mOwnsFirst = true;
    }
    return mMaterials.front();
}

void Renderer::readFields(const nlohmann::json& f, TemplateReader& r) {
    fields::requireObject(f, "renderer");
    if (f.contains("materials")) {
        if (!f["materials"].is_array()) fields::fail("materials", "an array");
        // Built in a local list so that an exception part way through leaves the current materials
        // untouched.
        std::vector<std::shared_ptr<Material>> ms;
        for (auto& m : f["materials"])
            ms.push_back(m.contains("asset") ? r.assetAs<Material>(m) : Material::fromJson(m, r));
        setSharedMaterials(std::move(ms));
    }
    fields::read(f, "sortingOrder", mSortingOrder);
    fields::read(f, "sortingLayer", mSortingLayer);
    readOwnFields(f, r);
}

void MeshRenderer::readOwnFields(const nlohmann::json& f, TemplateReader&) { fields::read(f, "mesh", meshName); }

void SkinnedMeshRenderer::readOwnFields(const nlohmann::json& f, TemplateReader&) { fields::read(f, "mesh", meshName); }

void Renderer::setPropertyBlock(const MaterialPropertyBlock& block, int i) {
    if (i < 0 || i >= static_cast<int>(mMaterials.size()))
        throw std::out_of_range("material index " + std::to_string(i) + " is out of range");
    mIndexBlocks[i] = block;
}

void Renderer::getPropertyBlock(MaterialPropertyBlock& out, int i) const {
    auto it = mIndexBlocks.find(i);
    out = it == mIndexBlocks.end() ? MaterialPropertyBlock{} : it->second;
}

float Renderer::effectiveFloat(int i, const std::string& prop) const {
    // hasFloat decides each step, because getFloat gives 0 for an absent name and would end the
    // search early. With 0.5 in the block of index 1, 0.2 in the common block and 1 in the
    // material, index 1 yields 0.5 and index 0, without a block, yields 0.2.
    if (auto it = mIndexBlocks.find(i); it != mIndexBlocks.end() && it->second.hasFloat(prop))
        return it->second.getFloat(prop);
    if (mBlock.hasFloat(prop)) return mBlock.getFloat(prop);
    // Reached when neither block has the property; an index outside the list or a null slot falls
    // through to 0 instead of throwing.
    if (i >= 0 && i < static_cast<int>(mMaterials.size()) && mMaterials[static_cast<std::size_t>(i)])
        return mMaterials[static_cast<std::size_t>(i)]->getFloat(prop);
    return 0;
}

// ---- property blocks

float MaterialPropertyBlock::getFloat(const std::string& p) const {
    auto it = mFloats.find(p);
    return it == mFloats.end() ? 0.f : it->second;
}

Vector4 MaterialPropertyBlock::getVector(const std::string& p) const {
    auto it = mVectors.find(p);
    return it == mVectors.end() ? Vector4{} : it->second;
}

Color MaterialPropertyBlock::getColor(const std::string& p) const {
    auto it = mColors.find(p);
    return it == mColors.end() ? Color{0, 0, 0, 0} : it->second;
}

std::shared_ptr<Texture> MaterialPropertyBlock::getTexture(const std::string& p) const {
    auto it = mTextures.find(p);
    return it == mTextures.end() ? nullptr : it->second;
}

void MaterialPropertyBlock::clear() {
    mFloats.clear();
    mVectors.clear();
    mColors.clear();
    mTextures.clear();
}

void SpriteRenderer::readOwnFields(const nlohmann::json& f, TemplateReader& r) {
    if (f.contains("sprite")) sprite = r.assetAs<Texture2D>(f["sprite"]);
    fields::read(f, "color", color);
    fields::read(f, "flipX", flipX);
    fields::read(f, "flipY", flipY);
}

void LineRenderer::setPositionCount(int n) {
    if (n < 0) throw std::invalid_argument("position count must not be negative");
    // Growing keeps the existing points and appends default ones; shrinking drops points from the
    // end.
    mPositions.resize(static_cast<std::size_t>(n));
}

void LineRenderer::setPosition(int i, Vector3 p) {
    if (i < 0 || i >= positionCount()) throw std::out_of_range("line position index out of range");
    mPositions[static_cast<std::size_t>(i)] = p;
}

Vector3 LineRenderer::getPosition(int i) const {
    if (i < 0 || i >= positionCount()) throw std::out_of_range("line position index out of range");
    return mPositions[static_cast<std::size_t>(i)];
}

void LineRenderer::readOwnFields(const nlohmann::json& f, TemplateReader&) {
    if (f.contains("positions")) {
        if (!f["positions"].is_array()) fields::fail("positions", "an array");
        mPositions.clear();
        for (auto& p : f["positions"]) {
            Vector3 v;
            fields::read(nlohmann::json{{"positions", p}}, "positions", v);
            mPositions.push_back(v);
        }
    }
    fields::read(f, "startWidth", startWidth);
    fields::read(f, "endWidth", endWidth);
    fields::read(f, "useWorldSpace", useWorldSpace);
}

// ---- camera

Camera* Camera::main() {
    // allCameras is sorted by depth, so among several tagged cameras the one with the lowest depth
    // wins; inactive ones are not considered.
    for (Camera* c : allCameras())
        if (c->gameObject().compareTag("MainCamera")) return c;
    return nullptr;
}

std::vector<Camera*> Camera::allCameras() {
    auto all = Engine::current().findObjectsOfType<Camera>();
    std::vector<Camera*> out;
    for (Camera* c : all)
        if (c->isActiveAndEnabled()) out.push_back(c);
    std::stable_sort(out.begin(), out.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
    return out;
}

void Camera::render() {
    if (mTarget) mTarget->recordRender(Engine::current().frameCount(), orthographicSize);
}

// Clamps the edges, not the size, so the part outside the view is cut off. x = -0.25 with width
// 0.5 has edges -0.25 and 0.25, which become 0 and 0.25, leaving width 0.25.
void Camera::setRect(Rect r) {
    float x0 = Mathf::Clamp01(r.x), y0 = Mathf::Clamp01(r.y);
    float x1 = Mathf::Clamp01(r.x + r.width), y1 = Mathf::Clamp01(r.y + r.height);
    mRect = {x0, y0, x1 - x0, y1 - y0};
}

// Scales the normalised rect to pixels: {0.5, 0, 0.5, 1} on an 800 by 600 surface gives {400, 0,
// 400, 600}.
Rect Camera::pixelRect() const {
    float w = mTarget ? static_cast<float>(mTarget->width()) : static_cast<float>(Screen::current().width());
    float h = mTarget ? static_cast<float>(mTarget->height()) : static_cast<float>(Screen::current().height());
    return {mRect.x * w, mRect.y * h, mRect.width * w, mRect.height * h};
}

int Camera::pixelWidth() const { return static_cast<int>(pixelRect().width + 0.5f); }
int Camera::pixelHeight() const { return static_cast<int>(pixelRect().height + 0.5f); }

float Camera::aspect() const {
    Rect p = pixelRect();
    return p.height > 0 ? p.width / p.height : 1.f;
}

// Built with unit scale, so scaling the camera's object does not distort the view.
Matrix4x4 Camera::worldToCameraMatrix() const {
    return Matrix4x4::TRS(transform().position(), transform().rotation(), Vector3::one()).inverse();
}

Matrix4x4 Camera::projectionMatrix() const {
    if (orthographic) {
        // orthographicSize is half the view height: size 5 with aspect 2 spans -10..10 by -5..5.
        float h = orthographicSize, w = orthographicSize * aspect();
        return Matrix4x4::Ortho(-w, w, -h, h, nearClipPlane, farClipPlane);
    }
    return Matrix4x4::Perspective(fieldOfView, aspect(), nearClipPlane, farClipPlane);
}

Vector3 Camera::worldToViewportPoint(Vector3 world) const {
    Vector3 v = worldToCameraMatrix().MultiplyPoint3x4(world);
    if (orthographic) {
        float h = orthographicSize, w = orthographicSize * aspect();
        // Maps -w..w to 0..1: with w = 10, v.x = 5 gives (0.5 + 1) * 0.5 = 0.75.
        return {(v.x / w + 1) * 0.5f, (v.y / h + 1) * 0.5f, v.z};
    }
    float t = std::tan(fieldOfView * kDeg2Rad * 0.5f);
    // A point in the camera's own plane would divide by zero below, so it reports the centre.
    if (v.z == 0) return {0.5f, 0.5f, 0};
    // Half the height seen at distance z is z * t. With a 90 degree field t is 1, so at z = 10 and
    // aspect 2 the half width is 20, and v.x = 10 gives nx = 0.5, viewport 0.75. A negative z
    // flips both signs, so callers must check z for points behind the camera.
    float nx = v.x / (v.z * t * aspect()), ny = v.y / (v.z * t);
    return {(nx + 1) * 0.5f, (ny + 1) * 0.5f, v.z};
}

Vector3 Camera::viewportToWorldPoint(Vector3 vp) const {
    float z = vp.z;
    // Undoes worldToViewportPoint: in perspective the visible size grows with the distance vp.z,
    // so z = 0 yields the camera position whatever x and y are.
    float h = orthographic ? orthographicSize : z * std::tan(fieldOfView * kDeg2Rad * 0.5f);
    float w = h * aspect();
    Vector3 local{(vp.x * 2 - 1) * w, (vp.y * 2 - 1) * h, z};
    return Matrix4x4::TRS(transform().position(), transform().rotation(), Vector3::one()).MultiplyPoint3x4(local);
}

Vector3 Camera::viewportToScreenPoint(Vector3 vp) const {
    Rect p = pixelRect();
    return {p.x + vp.x * p.width, p.y + vp.y * p.height, vp.z};
}

Vector3 Camera::screenToViewportPoint(Vector3 s) const {
    Rect p = pixelRect();
    // An axis of zero size yields 0 rather than a division by zero.
    return {p.width > 0 ? (s.x - p.x) / p.width : 0, p.height > 0 ? (s.y - p.y) / p.height : 0, s.z};
}

Vector3 Camera::worldToScreenPoint(Vector3 world) const { return viewportToScreenPoint(worldToViewportPoint(world)); }

Vector3 Camera::screenToWorldPoint(Vector3 s) const { return viewportToWorldPoint(screenToViewportPoint(s)); }

Ray Camera::screenPointToRay(Vector3 s) const {
    Vector3 vp = screenToViewportPoint(s);
    if (orthographic) {
        // Orthographic rays are parallel: each starts at its own point on the near plane and runs
        // along the camera's forward.
        Vector3 origin = viewportToWorldPoint({vp.x, vp.y, nearClipPlane});
        return {origin, transform().forward()};
    }
    Vector3 origin = transform().position();
    // Any positive depth would give the same direction; 1 is enough, since normalizing removes the
    // length.
    Vector3 through = viewportToWorldPoint({vp.x, vp.y, 1});
    return {origin, (through - origin).normalized()};
}

void Camera::readFields(const nlohmann::json& f, TemplateReader&) {
    fields::requireObject(f, "Camera");
    fields::read(f, "fieldOfView", fieldOfView);
    fields::read(f, "near", nearClipPlane);
    fields::read(f, "far", farClipPlane);
    fields::read(f, "orthographic", orthographic);
    fields::read(f, "orthographicSize", orthographicSize);
    fields::read(f, "depth", depth);
    fields::read(f, "cullingMask", cullingMask);
    fields::read(f, "background", backgroundColor);
    if (f.contains("rect")) {
        // The four numbers are read as a colour and stand for x, y, width and height; setRect then
        // clamps them.
        Color r;
        fields::read(nlohmann::json{{"rect", f["rect"]}}, "rect", r);
        setRect({r.r, r.g, r.b, r.a});
    }
}

}  // namespace engine
