// BuildinLoading: the host's own full-screen loading screen, shown before the scripts run.
//
// It is the component "hot_update" of the UI package "buildin" (loaded through
// UIAssetManager), filling the screen at sorting order 99999 (below the message box), with
// the children "bg" (an image loader showing the texture "common_bg" of TextureManager, left
// empty when that texture is missing), "title" (a text) and "prg" (a progress bar).
// SetValue(val, maxval, title) sets the bar's maximum to maxval and then its value to val; an
// empty title keeps the title on screen. The screen is visible from the moment it is built.
//
// Inst() is the shared screen, made on first use and kept for as long as the UI toolkit it
// was built on runs (a new engine starts a new toolkit, the way a new process would, and
// the next Inst() builds a new screen there). Each constructor call builds one more screen.
// Building throws std::logic_error when UIAssetManager or TextureManager does not exist
// yet, and the toolkit's std::runtime_error when the package cannot be loaded or a child is
// missing or of another kind; Inst() then stays unmade and the next call tries again.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/Object.h"

namespace engine::ui {
class UIObject;
class UIRoot;
}  // namespace engine::ui

namespace Client {

class BuildinLoading {
public:
    static constexpr int kSortingOrder = 99999;

    static BuildinLoading& Inst();

    BuildinLoading();
    BuildinLoading(const BuildinLoading&) = delete;
    BuildinLoading& operator=(const BuildinLoading&) = delete;

    void SetVisable(bool visable);
    void SetValue(float val, float maxval, const std::string& title);

    // The screen's UI object ("hot_update"), for tests and diagnostics.
    engine::ui::UIObject& root() const { return *mRoot; }

    // The shared screen when it is made and still on its toolkit, else null; asking builds
    // nothing (a console display of the screen looks here every frame).
    static BuildinLoading* Current();
    // What the screen shows: whether it is visible, its title and its bar.
    bool Visible() const;
    std::string Title() const;
    double Value() const;
    double Max() const;

private:
    static std::unique_ptr<BuildinLoading> sInst;
    std::shared_ptr<engine::ui::UIObject> mRoot;
    std::string mBg;
    engine::Ref<engine::ui::UIRoot> mStage;  // the UI root it was built on
};

}  // namespace Client
