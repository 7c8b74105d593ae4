// AutoCollect: deactivates its object autoCollectTime seconds after each enable, which sends
// a pooled copy back to its pool that long after each use. It is placed on templates and is
// not pooled itself. Enabling with autoCollectTime > 0 schedules the delayed call
// "StartToCollect" (frame time); disabling cancels it. Template field "autoCollectTime".
// Main thread only.
#pragma once

#include "engine/Component.h"

namespace Client {

class AutoCollect final : public engine::ComponentOf<AutoCollect> {
public:
    AutoCollect() = default;

    // Seconds after each enable; 0 or less schedules nothing.
    float autoCollectTime = 0;

    // Deactivates the object when it is itself active.
    void StartToCollect();

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;

protected:
    void onEnable() override;
    void onDisable() override;
    bool onMessage(const std::string& method, const engine::MessageArg& arg) override;
};

}  // namespace Client

namespace script {
template <class T>
class Class;
}

namespace Client {
void BindAutoCollect(script::Class<AutoCollect>& c);
}
