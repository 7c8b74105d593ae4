#include "launcher/GameLaunch.h"

#include "core/world/GameInstance.h"

namespace Client {

GameLaunch* GameLaunch::Inst = nullptr;

void GameLaunch::awake() {
    Inst = this;
    ALLOW_BACKGROUND = false;
    USING_BUNDLE = true;
}

void GameLaunch::onDestroy() {
    if (Inst == this) Inst = nullptr;
}

}  // namespace Client
