// Screen, cursor and the system copy buffer of the headless engine.
//
// The screen starts at the size and full-screen flag of the settings; setResolution changes
// it at once (there is no display to wait for). The cursor keeps the image, hot spot and
// mode it was given. The copy buffer is process-local text. One per engine (Services.h);
// main thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/Math.h"

namespace engine {

class Texture2D;
class Settings;

enum class FullScreenMode { ExclusiveFullScreen, FullScreenWindow, MaximizedWindow, Windowed };
enum class CursorMode { Auto, ForceSoftware };

class Screen {
public:
    explicit Screen(const Settings& settings);
    static Screen& current();

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    bool fullScreen() const { return mFullScreen; }
    void setFullScreen(bool on) { mFullScreen = on; }
    FullScreenMode fullScreenMode() const { return mMode; }
    void setFullScreenMode(FullScreenMode m) { mMode = m; }
    // Throws std::invalid_argument for a non-positive size.
    void setResolution(int width, int height, bool fullScreen);

    const std::string& copyBuffer() const { return mCopyBuffer; }
    void setCopyBuffer(std::string text) { mCopyBuffer = std::move(text); }

    // A null texture restores the default cursor.
    void setCursor(std::shared_ptr<Texture2D> texture, Vector2 hotSpot, CursorMode mode);
    const std::shared_ptr<Texture2D>& cursorTexture() const { return mCursor; }
    Vector2 cursorHotSpot() const { return mHotSpot; }
    CursorMode cursorMode() const { return mCursorMode; }
    bool cursorVisible() const { return mCursorVisible; }
    void setCursorVisible(bool on) { mCursorVisible = on; }

private:
    int mWidth;
    int mHeight;
    bool mFullScreen;
    FullScreenMode mMode = FullScreenMode::FullScreenWindow;
    std::string mCopyBuffer;
    std::shared_ptr<Texture2D> mCursor;
    Vector2 mHotSpot;
    CursorMode mCursorMode = CursorMode::Auto;
    bool mCursorVisible = true;
};

}  // namespace engine
