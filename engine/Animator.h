// An animator without poses: named parameters, the current state and its play position.
//
// Parameters are declared with a type (float, integer, bool, trigger), by template fields
// or declareParameter. Setting or reading an undeclared parameter, or one of another type,
// writes a warning to the log and changes nothing (reads give 0 / false). Triggers stay set
// until resetTrigger or consumeTrigger. play(state) jumps to a state at a normalised time;
// crossFade(state, seconds) moves there over that much frame time (the target becomes the
// current state when the fade ends). Each frame the normalised time advances by
// dt * speed / the state's length (1 s unless set).
//
// State behaviours (StateMachineBehaviour) are attached to states by name; each time a state
// is entered (the first state at the animator's first frame, then every play() and every
// finished cross-fade, also of the state already current) the state's behaviours get
// OnStateEnter at the animator's next frame, in the order they were added, on layer 0.
// Copies of an animator get copies of its behaviours. Template fields: "parameters":
// {name: 0.5 | 3 | true | "trigger"}, "state", "speed", "stateLengths": {state: seconds},
// "behaviours": {state: [{"type": "<registered behaviour>", "fields": {...}}, ...]}.
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

#include "engine/Component.h"

namespace engine {

enum class AnimatorParameterType { Float, Int, Bool, Trigger };

class Animator;

// What a state behaviour is told about the state it runs on.
struct AnimatorStateInfo {
    std::string name;
    float normalizedTime = 0;
    // Seconds at speed 1.
    float length = 1;
    float speed = 1;
};

// Behaviour content attaches to an animator state.
class StateMachineBehaviour {
public:
    virtual ~StateMachineBehaviour() = default;
    virtual std::shared_ptr<StateMachineBehaviour> clone() const = 0;
    virtual void OnStateEnter(Animator& animator, const AnimatorStateInfo& stateInfo, int layerIndex);
    // Sets fields from template JSON; the default accepts only an empty object.
    virtual void readFields(const nlohmann::json& fields);
};

template <class Derived>
class StateMachineBehaviourOf : public StateMachineBehaviour {
public:
    std::shared_ptr<StateMachineBehaviour> clone() const override {
        return std::make_shared<Derived>(static_cast<const Derived&>(*this));
    }
};

// Behaviour types by template name; process-wide and thread-safe.
class StateBehaviourRegistry {
public:
    using Factory = std::function<std::shared_ptr<StateMachineBehaviour>()>;
    // A second registration of a name is ignored.
    static void add(const std::string& name, Factory factory);
    template <class T>
    static void add(const std::string& name) {
        add(name, [] { return std::make_shared<T>(); });
    }
    static bool has(const std::string& name);
    // Throws std::runtime_error for an unknown name.
    static std::shared_ptr<StateMachineBehaviour> create(const std::string& name);
};

class Animator final : public ComponentOf<Animator> {
public:
    Animator() = default;
    Animator(const Animator& other);

    float speed = 1;

    // Throws std::invalid_argument for a null behaviour.
    void addBehaviour(const std::string& state, std::shared_ptr<StateMachineBehaviour> behaviour);
    std::vector<StateMachineBehaviour*> behaviours(const std::string& state) const;
    // The first behaviour of type T on any state, or null.
    template <class T>
    T* getBehaviour() const {
        for (auto& [state, list] : mBehaviours)
            for (auto& b : list)
                if (auto* t = dynamic_cast<T*>(b.get())) return t;
        return nullptr;
    }
    AnimatorStateInfo currentStateInfo() const;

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
    std::map<std::string, std::vector<std::shared_ptr<StateMachineBehaviour>>> mBehaviours;
    // Counts state entries; behaviours have seen mEnteredSerial of them.
    std::uint64_t mStateSerial = 1;
    std::uint64_t mEnteredSerial = 0;
};

}  // namespace engine
