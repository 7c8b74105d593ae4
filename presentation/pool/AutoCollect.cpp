/*
 * Turns an object off a set time after it is enabled. onEnable schedules a call by name, onMessage
 * receives that name and runs StartToCollect, and onDisable cancels whatever is pending.
 */
#include "presentation/pool/AutoCollect.h"

#include <nlohmann/json.hpp>

#include "engine/FieldReader.h"
#include "engine/GameObject.h"

namespace Client {

void AutoCollect::onEnable() {
    if (autoCollectTime > 0) invoke("StartToCollect", autoCollectTime);
}

void AutoCollect::onDisable() { cancelInvoke("StartToCollect"); }

void AutoCollect::StartToCollect() {
    if (hasGameObject() && !gameObject().isDestroyed() && gameObject().activeSelf()) gameObject().setActive(false);
}

// The name must match the string given to invoke; false reports a message this class does not
// handle.
bool AutoCollect::onMessage(const std::string& method, const engine::MessageArg&) {
    if (method != "StartToCollect") return false;
    StartToCollect();
    return true;
}

void AutoCollect::readFields(const nlohmann::json& f, engine::TemplateReader&) {
    engine::fields::requireObject(f, "AutoCollect");
    engine::fields::read(f, "autoCollectTime", autoCollectTime);
}

}  // namespace Client
