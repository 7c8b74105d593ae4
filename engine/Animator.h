// An animator without poses: named parameters, the current state and its play position.
//
// Parameters are declared with a type (float, integer, bool, trigger), by template fields
// or declareParameter. Setting or reading an undeclared parameter, or one of another type,
// writes a warning to the log and changes nothing (reads give 0 / false). Triggers stay set
// until resetTrigger or consumeTrigger. play(state) jumps to a state at a normalised time;
// crossFade(state, seconds) moves there over that much frame time (the target becomes the
// current state when the fade ends). Each frame the normalised time advances by
// dt * speed / the state's length (1 s unless set). Template fields: "parameters":
// {name: 0.5 | 3 | true | "trigger"}, "state", "speed", "stateLengths": {state: seconds}.
// Main thread only.
#pragma once

#include <map>
#include <string>
#include <variant>

#include "engine/Component.h"

namespace engine {

enum class AnimatorParameterType { Float, Int, Bool, Trigger };

class Animator final : public ComponentOf<Animator> {
public:
    float speed = 1;

    void declareParameter(const std::string& name, AnimatorParameterType type);
    bool hasParameter(const std::string& name) const { return mParams.count(name) > 0; }

    void setFloat(const std::string& name, float v);
    float getFloat(const std::string& name) const;
    void setInteger(const std::string& name, int v);
    int getInteger(const std::string& name) const;
    void setBool(const std::string& name, bool v);
    bool getBool(const std::string& name) const;
    void setTrigger(const std::string& name);
    void resetTrigger(const std::string& name);
    bool isTriggerSet(const std::string& name) const;
    // True (and clears it) when the trigger was set.
    bool consumeTrigger(const std::string& name);

    void play(const std::string& state, float normalizedTime = 0);
    // Throws std::invalid_argument for a negative duration.
    void crossFade(const std::string& state, float seconds);
    const std::string& currentState() const { return mState; }
    const std::string& fadingTo() const { return mFadeTarget; }
    float normalizedTime() const { return mNormalizedTime; }
    // Throws std::invalid_argument for a length not above 0.
    void setStateLength(const std::string& state, float seconds);
    // Blend weight of a layer (layer 0, the base, always weighs 1); a layer never set
    // weighs 0. Weights are kept within 0..1; a negative layer is std::out_of_range.
    void setLayerWeight(int layer, float weight);
    float getLayerWeight(int layer) const;

    void readFields(const nlohmann::json& fields, TemplateReader& reader) override;

protected:
    void update() override;

private:
    struct Param {
        AnimatorParameterType type;
        float f = 0;
        int i = 0;
        bool b = false;
    };
    Param* find(const std::string& name, AnimatorParameterType type, const char* op);
    const Param* find(const std::string& name, AnimatorParameterType type, const char* op) const;

    std::map<std::string, Param> mParams;
    std::map<std::string, float> mLengths;
    std::map<int, float> mLayerWeights;
    std::string mState;
    float mNormalizedTime = 0;
    std::string mFadeTarget;
    float mFadeLeft = 0;
};

}  // namespace engine
