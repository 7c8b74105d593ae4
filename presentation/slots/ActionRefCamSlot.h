// ActionRefCamSlot: the slot that moves the camera rig for the length of an action.
//
// play (after the base play) saves the rig's destination angle, distance and target, sets the
// destination distance to `dist` and the destination angle to (angle.x, angle.y + a), where a
// is 0 unless dirRefForward is set, else the unsigned angle in degrees (0..180) between the
// slot object's forward axis and world forward, and makes the slot's object the rig's target.
// close (after the base close) puts the saved values back (an absent saved target makes the
// rig take its default one); a close with nothing saved, for example a second close, leaves
// the rig alone, and a play before the close keeps the values saved first. Without a rig the slot only plays and closes. The rig applies the values
// itself at its next frame. Template fields, besides the base's: "angle" [pitch, yaw],
// "dirRefForward", "dist". Main thread only.
#pragma once

#include "engine/Math.h"
#include "engine/Object.h"
#include "presentation/slots/ActionRelfBase.h"

namespace engine {
class GameObject;
}

namespace Client {

class ActionRefCamSlot final : public engine::ComponentOf<ActionRefCamSlot, ActionRelfBase> {
public:
    ActionRefCamSlot() = default;
    ActionRefCamSlot(const ActionRefCamSlot& other);

    engine::Vector2 angle{0, 0};
    bool dirRefForward = true;
    float dist = 0;

    void play(float spd) override;
    void close() override;

    void readFields(const nlohmann::json& fields, engine::TemplateReader& reader) override;

private:
    engine::Vector2 mOldAngle{0, 0};
    float mOldDist = 0;
    engine::Ref<engine::GameObject> mOldTarget;
    bool mSaved = false;
};

}  // namespace Client

namespace script {
template <class T>
class Class;
}

namespace Client {
void BindActionRefCamSlot(script::Class<ActionRefCamSlot>& c);
}
