// Textures without a GPU: a 2D texture keeps its PNG bytes and size; a render texture is a
// sized target that cameras can draw into. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Asset.h"

namespace engine {

// How a texture is sampled between texels.
enum class FilterMode { Point, Bilinear, Trilinear };

class Texture : public Asset {
public:
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    FilterMode filterMode() const { return mFilterMode; }
    void setFilterMode(FilterMode mode) { mFilterMode = mode; }

protected:
    int mWidth = 0;
    int mHeight = 0;
    FilterMode mFilterMode = FilterMode::Bilinear;
};

class Texture2D final : public Texture {
public:
    Texture2D() = default;
    // A blank RGBA texture (every texel transparent black); throws std::invalid_argument for a
    // non-positive size.
    Texture2D(int width, int height);
    // Throws std::runtime_error when the bytes are not a PNG image.
    static std::shared_ptr<Texture2D> fromPng(std::vector<std::uint8_t> png);
    // Replaces the image (size read from the PNG header); throws like fromPng and leaves
    // the texture unchanged then.
    void loadImage(std::vector<std::uint8_t> png);
    const std::vector<std::uint8_t>& pngBytes() const { return mPng; }
    // Texels as RGBA bytes, row by row from the top (empty for a texture loaded from PNG bytes).
    const std::vector<std::uint8_t>& pixels() const { return mPixels; }
    // Replaces every texel; rgba holds width * height * 4 bytes (std::invalid_argument otherwise).
    void setPixels(std::vector<std::uint8_t> rgba);
    // Makes the texels the image: the PNG bytes are encoded from them.
    void apply();
    bool isCompressed() const { return mCompressed; }
    bool highQualityCompression() const { return mHighQuality; }
    // Marks the texture compressed (the headless engine keeps the PNG bytes as they are).
    void compress(bool highQuality) {
        mCompressed = true;
        mHighQuality = highQuality;
    }
    void release() override;

private:
    std::vector<std::uint8_t> mPng;
    std::vector<std::uint8_t> mPixels;
    bool mCompressed = false;
    bool mHighQuality = false;
};

class RenderTexture final : public Texture {
public:
    // Throws std::invalid_argument for a non-positive size.
    RenderTexture(int width, int height);

    // What a camera last drew into the texture (headless: the picture is not kept, only
    // when and from which view). renderCount is 0 until a camera renders into it.
    int renderCount() const { return mRenderCount; }
    std::int64_t lastRenderFrame() const { return mLastFrame; }
    float lastOrthographicSize() const { return mLastOrthoSize; }
    void recordRender(std::int64_t frame, float orthographicSize) {
        ++mRenderCount;
        mLastFrame = frame;
        mLastOrthoSize = orthographicSize;
    }

private:
    int mRenderCount = 0;
    std::int64_t mLastFrame = -1;
    float mLastOrthoSize = 0;
};

}  // namespace engine
