// GameLaunch: the launcher, a component on an object of the start scene and the host of
// every frame-stepped routine of the content loader, the downloads and the built-in
// screens.
//
// Inst is set when the launcher wakes and cleared when that launcher is destroyed, so it
// never points at a dead component. CreateManager<T>(name, onlyOne, paras):
//   1. with onlyOne, takes the first live T found in the loaded scenes;
//   2. else (or when none) makes a new empty scene object and adds a T;
//   3. names the object `name`; 4. parents it to the launcher's object (keeping its world
//   pose); 5. appends it to the manager list (a reused manager is listed again);
//   6. calls its initialize(paras).
// The managers live with the launcher's object; the list keeps creation order.
// The start scene saves the launcher with its first values: readFields takes the optional
// members "UsingAAB", "NoUpdate", "CodeVersion", "AutoRetryInit", "Inited", "sceneLock",
// "ConnHost", "debugPhyDepth" and "ChannelId" (the channel's number or member name) (a member
// of the wrong kind throws std::runtime_error naming it); the launch record replaces the code
// version later.
// RawServerConfig and ServerConfig hold the decrypted server configuration (the whole object
// and the chosen deployment's object; null until it is read). They hold passwords and keys:
// never log them. HttpReplyDelegate is a slot scripts fill and read; the host never calls it.
// InitObj is the start-up screen's component while it lives (set by the start-up, used by the
// language switch); it is a weak reference, absent once that object is destroyed.
// registerLauncherComponents() registers the type as "GameLaunch" for templates.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Template.h"
#include "engine/Transform.h"
#include "core/script/Object.h"
#include "launcher/IManager.h"
#include "launcher/delivery/GameChannel.h"

namespace GCore {
class GameInstance;
}

// The start-up template's component lives in the global namespace.
class GameInit;

namespace Client {

class GameLaunch : public engine::ComponentOf<GameLaunch> {
public:
    static GameLaunch* Inst;

    bool UsingAAB = false;
    bool NoUpdate = false;
    GameChannel ChannelId = GameChannel::GC_TEST;
    std::string CodeVersion;
    bool USING_BUNDLE = true;
    bool Inited = false;
    int AutoRetryInit = 3;
    std::shared_ptr<GCore::GameInstance> GI;
    bool sceneLock = false;
    std::function<void(int32_t, script::ArrayBuffer)> HttpReplyDelegate;
    nlohmann::json ServerConfig;
    nlohmann::json RawServerConfig;
    std::optional<std::string> ConnHost;
    bool ALLOW_BACKGROUND = true;
    int debugPhyDepth = 0;

    bool PlayInEditor() const { return false; }

    template <class T>
    void CreateManager(const std::string& mgn, bool onlyone = true, const ManagerParas& paras = {}) {
        static_assert(std::is_base_of_v<engine::Component, T> && std::is_base_of_v<IManager, T>,
                      "a manager is a component implementing IManager");
        T* manager = nullptr;
        if (onlyone) {
            auto found = engine::Engine::current().findObjectsOfType<T>();
            if (!found.empty()) manager = found.front();
        }
        if (!manager) {
            auto object = engine::Engine::current().createObject(mgn);
            manager = &object->template addComponent<T>();
        }
        manager->gameObject().setName(mgn);
        manager->transform().setParent(&transform());
        mAllManagers.push_back(manager);
        manager->initialize(paras);
    }

    const std::vector<IManager*>& allManagers() const { return mAllManagers; }

    // Absent until the start-up builds it, and again once that object is destroyed.
    const engine::Ref<::GameInit>& initObj() const { return InitObj; }
    void setInitObj(engine::Ref<::GameInit> init) { InitObj = std::move(init); }

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;

protected:
    void awake() override;
    void onDestroy() override;

private:
    std::vector<IManager*> mAllManagers;
    engine::Ref<::GameInit> InitObj;
};

// Registers the launcher's scene components under their template names; safe to repeat.
void registerLauncherComponents();

}  // namespace Client
