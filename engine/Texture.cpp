/*
 * Maps asset types to their text names and keeps the two forms of a 2D image: raw RGBA texels and
 * PNG bytes. The forms are not kept in step automatically. Changing texels leaves the PNG as it
 * was until apply encodes them, and loading a PNG drops the texels.
 */
#include "engine/Texture.h"

#include <stdexcept>

#include "engine/Png.h"

namespace engine {

const char* assetTypeName(AssetType t) {
    switch (t) {
    case AssetType::Text: return "text";
    case AssetType::Texture: return "texture";
    case AssetType::Template: return "template";
    case AssetType::Scene: return "scene";
    case AssetType::Manifest: return "manifest";
    case AssetType::Skeleton: return "skeleton";
    case AssetType::AudioClip: return "audio";
    case AssetType::Mesh: return "mesh";
    }
    // Reached for values outside the enumeration, which therefore read as "text". The reverse
    // lookup below throws for unknown names instead.
    return "text";
}

AssetType assetTypeFromName(const std::string& n) {
    if (n == "text") return AssetType::Text;
    if (n == "texture") return AssetType::Texture;
    if (n == "template") return AssetType::Template;
    if (n == "scene") return AssetType::Scene;
    if (n == "manifest") return AssetType::Manifest;
    if (n == "skeleton") return AssetType::Skeleton;
    if (n == "audio") return AssetType::AudioClip;
    if (n == "mesh") return AssetType::Mesh;
    throw std::runtime_error("unknown asset type \"" + n + "\"");
}

Texture2D::Texture2D(int width, int height) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("a texture needs a positive size");
    mWidth = width;
    mHeight = height;
    // The cast comes first so the product is computed in size_t and not in int. A 2 by 3 texture
    // gets 24 zero bytes.
    mPixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
}

void Texture2D::setPixels(std::vector<std::uint8_t> rgba) {
    if (rgba.size() != static_cast<std::size_t>(mWidth) * mHeight * 4)
        throw std::invalid_argument("the pixels do not match the texture's size");
    mPixels = std::move(rgba);
}

void Texture2D::apply() {
    // A texture loaded from PNG has no texels, so its bytes stay untouched.
    if (mPixels.empty()) return;
    mPng = encodePng(mWidth, mHeight, mPixels);
}

std::shared_ptr<Texture2D> Texture2D::fromPng(std::vector<std::uint8_t> png) {
    auto t = std::make_shared<Texture2D>();
    t->loadImage(std::move(png));
    return t;
}

void Texture2D::loadImage(std::vector<std::uint8_t> png) {
    // Reading the header before any assignment is what leaves the texture unchanged when it
    // throws.
    PngInfo info = readPngInfo(png);
    mPng = std::move(png);
    // Old texels would have the wrong image, and a later apply would encode them over the new PNG.
    mPixels.clear();
    mWidth = info.width;
    mHeight = info.height;
}

void Texture2D::release() {
    mPng.clear();
    // clear alone keeps the capacity; this asks for the memory to be given back.
    mPng.shrink_to_fit();
    Asset::release();
}

RenderTexture::RenderTexture(int width, int height) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("render texture size must be positive");
    mWidth = width;
    mHeight = height;
}

}  // namespace engine
