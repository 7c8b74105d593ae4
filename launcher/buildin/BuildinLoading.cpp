/*
 * Builds the loading screen from its package component, checks the children it needs, and
 * afterwards looks them up by name on each read or update. Inst and Current both compare the UI
 * root remembered in mStage with the running one; on a mismatch Inst builds a new screen, while
 * Current answers null.
 */
#include "launcher/buildin/BuildinLoading.h"

#include <stdexcept>

#include "engine/Texture.h"
#include "engine/ui/UIRoot.h"
#include "engine/ui/UIWidgets.h"
#include "launcher/buildin/BuildinPackage.h"
#include "launcher/ui/TextureManager.h"

namespace Client {

std::unique_ptr<BuildinLoading> BuildinLoading::sInst;

BuildinLoading& BuildinLoading::Inst() {
    if (!sInst || !buildin::stillOn(sInst->mStage)) {
        // The old screen goes before the new one is built, so a constructor that throws leaves
        // sInst null.
        sInst.reset();
        sInst = std::make_unique<BuildinLoading>();
    }
    return *sInst;
}

BuildinLoading::BuildinLoading() : mBg("common_bg") {
    auto* textures = TextureManager::Instance();
    if (textures == nullptr) throw std::logic_error("the built-in loading screen needs the texture manager");
    mRoot = buildin::showComponent("hot_update", kSortingOrder, mStage);
    auto& component = mRoot->asComponent();
    // Every child the screen uses must be there and of its kind, so a broken package fails
    // here rather than at the first progress report.
    auto& bg = component.child("bg").asLoader();
    component.child("title").asText();
    component.child("prg").asProgress();
    // The callback gets a Ref, not the loader's address, because the loader may be gone by the
    // time it runs.
    engine::Ref<engine::ui::UIObject> bgRef(&bg);
    // Loaded at once: the callback runs before the call returns when the texture exists.
    textures->getTextrue(
        mBg,
        [bgRef](std::shared_ptr<engine::Texture2D> texture) {
            if (auto* loader = bgRef.get()) loader->asLoader().setTexture(std::move(texture));
        },
        false);
}

BuildinLoading* BuildinLoading::Current() {
    return sInst && buildin::stillOn(sInst->mStage) ? sInst.get() : nullptr;
}

bool BuildinLoading::Visible() const { return mRoot->visible(); }

std::string BuildinLoading::Title() const { return mRoot->asComponent().child("title").asText().text(); }

double BuildinLoading::Value() const { return mRoot->asComponent().child("prg").asProgress().value(); }

double BuildinLoading::Max() const { return mRoot->asComponent().child("prg").asProgress().max(); }

void BuildinLoading::SetVisable(bool visable) { mRoot->setVisible(visable); }

void BuildinLoading::SetValue(float val, float maxval, const std::string& title) {
    auto& component = mRoot->asComponent();
    if (!title.empty()) component.child("title").asText().setText(title);
    auto& bar = component.child("prg").asProgress();
    // The maximum goes in first, so that a step from 5 of 10 to 50 of 100 never leaves the bar
    // holding 50 of 10.
    bar.setMax(maxval);
    bar.setValue(val);
}

}  // namespace Client
