/*
 * Runs the animator's parameters, states and state behaviours, and a particle system that tracks
 * only the ages of its particles. For the animator, play and crossFade choose the state, and
 * update advances its time, finishes a due fade and then tells the behaviours of a newly entered
 * state. Two serial numbers link these steps: play raises mStateSerial, and update compares it
 * with mEnteredSerial. For particles, play, stop and pause only set flags, while advance does the
 * ageing and emission for both update and simulate. Both components can be filled from JSON by
 * readFields.
 */
#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/Animator.h"
#include "engine/Engine.h"
#include "engine/FieldReader.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/ParticleSystem.h"

namespace engine {

namespace {
const char* parameterTypeName(AnimatorParameterType t) {
    switch (t) {
    case AnimatorParameterType::Float: return "float";
    case AnimatorParameterType::Int: return "integer";
    case AnimatorParameterType::Bool: return "bool";
    case AnimatorParameterType::Trigger: return "trigger";
    }
    return "float";
}
}  // namespace

// ---- state behaviours

void StateMachineBehaviour::OnStateEnter(Animator&, const AnimatorStateInfo&, int) {}

// The base version accepts only an empty object, so fields given to a behaviour that does not
// override this are reported instead of being ignored.
void StateMachineBehaviour::readFields(const nlohmann::json& f) {
    if (!f.is_object() || !f.empty()) throw std::runtime_error("this state behaviour has no fields");
}

namespace {
std::mutex& behaviourMutex() {
    static std::mutex m;
    return m;
}
// Callers must hold behaviourMutex() while they use the map. Both are function statics, built on
// first use, so registration works even during static initialisation.
std::map<std::string, StateBehaviourRegistry::Factory>& behaviourFactories() {
    static std::map<std::string, StateBehaviourRegistry::Factory> f;
    return f;
}
}  // namespace

void StateBehaviourRegistry::add(const std::string& name, Factory factory) {
    std::lock_guard lock(behaviourMutex());
    // emplace keeps the first factory under a name; a second registration of that name has no
    // effect.
    behaviourFactories().emplace(name, std::move(factory));
}

bool StateBehaviourRegistry::has(const std::string& name) {
    std::lock_guard lock(behaviourMutex());
    return behaviourFactories().count(name) > 0;
}

std::shared_ptr<StateMachineBehaviour> StateBehaviourRegistry::create(const std::string& name) {
    // The factory is copied under the lock and called after it is released, so a factory may
    // itself use the registry without locking the mutex twice.
    Factory f;
    {
        std::lock_guard lock(behaviourMutex());
        auto it = behaviourFactories().find(name);
        if (it == behaviourFactories().end()) throw std::runtime_error("unknown state behaviour type \"" + name + "\"");
        f = it->second;
    }
    return f();
}

// Behaviours are cloned, so the copy does not share their state with the source. The serials are
// copied too: a state the source has already entered is not entered again by the copy, while a
// pending entry is still pending in both.
Animator::Animator(const Animator& o)
    : ComponentOf(o), speed(o.speed), mParams(o.mParams), mLengths(o.mLengths), mLayerWeights(o.mLayerWeights),
      mState(o.mState), mNormalizedTime(o.mNormalizedTime), mFadeTarget(o.mFadeTarget), mFadeLeft(o.mFadeLeft),
      mStateSerial(o.mStateSerial), mEnteredSerial(o.mEnteredSerial) {
    for (auto& [state, list] : o.mBehaviours)
        for (auto& b : list) mBehaviours[state].push_back(b->clone());
}

void Animator::addBehaviour(const std::string& state, std::shared_ptr<StateMachineBehaviour> b) {
    if (!b) throw std::invalid_argument("state behaviour is null");
    mBehaviours[state].push_back(std::move(b));
}

// The pointers are borrowed from the animator's own list and do not keep the behaviours alive. An
// unknown state gives an empty vector.
std::vector<StateMachineBehaviour*> Animator::behaviours(const std::string& state) const {
    std::vector<StateMachineBehaviour*> out;
    if (auto it = mBehaviours.find(state); it != mBehaviours.end())
        for (auto& b : it->second) out.push_back(b.get());
    return out;
}

AnimatorStateInfo Animator::currentStateInfo() const {
    auto it = mLengths.find(mState);
    // A state without a declared length counts as one second long, as in update.
    return {mState, mNormalizedTime, it == mLengths.end() ? 1.f : it->second, speed};
}

void Animator::declareParameter(const std::string& name, AnimatorParameterType type) {
    if (name.empty()) throw std::invalid_argument("parameter name is empty");
    // Declaring a name again replaces the parameter and resets its value, so readFields declares
    // first and assigns afterwards.
    mParams[name] = Param{type};
}

// A missing name or a wrong type logs a warning and gives null. The setters then do nothing and
// the getters return zero or false, so a misspelt name does not throw.
const Animator::Param* Animator::find(const std::string& name, AnimatorParameterType type, const char* op) const {
    auto it = mParams.find(name);
    if (it == mParams.end()) {
        Log::warning("animator " + describe() + ": parameter \"" + name + "\" does not exist (" + op + ")");
        return nullptr;
    }
    if (it->second.type != type) {
        Log::warning("animator " + describe() + ": parameter \"" + name + "\" is a " + parameterTypeName(it->second.type) +
                     ", not a " + parameterTypeName(type) + " (" + op + ")");
        return nullptr;
    }
    return &it->second;
}

Animator::Param* Animator::find(const std::string& name, AnimatorParameterType type, const char* op) {
    // Reuses the const lookup; dropping const is allowed because this overload runs on a non-const
    // Animator.
    return const_cast<Param*>(static_cast<const Animator*>(this)->find(name, type, op));
}

void Animator::setFloat(const std::string& n, float v) {
    if (auto* p = find(n, AnimatorParameterType::Float, "set")) p->f = v;
}
float Animator::getFloat(const std::string& n) const {
    auto* p = find(n, AnimatorParameterType::Float, "get");
    return p ? p->f : 0.f;
}
void Animator::setInteger(const std::string& n, int v) {
    if (auto* p = find(n, AnimatorParameterType::Int, "set")) p->i = v;
}
int Animator::getInteger(const std::string& n) const {
    auto* p = find(n, AnimatorParameterType::Int, "get");
    return p ? p->i : 0;
}
void Animator::setBool(const std::string& n, bool v) {
    if (auto* p = find(n, AnimatorParameterType::Bool, "set")) p->b = v;
}
bool Animator::getBool(const std::string& n) const {
    auto* p = find(n, AnimatorParameterType::Bool, "get");
    return p && p->b;
}
void Animator::setTrigger(const std::string& n) {
    // Triggers share the field b with booleans; the type check in find keeps setBool and
    // setTrigger from reaching each other's parameters.
    if (auto* p = find(n, AnimatorParameterType::Trigger, "set")) p->b = true;
}
void Animator::resetTrigger(const std::string& n) {
    if (auto* p = find(n, AnimatorParameterType::Trigger, "reset")) p->b = false;
}
bool Animator::isTriggerSet(const std::string& n) const {
    auto* p = find(n, AnimatorParameterType::Trigger, "get");
    return p && p->b;
}
// Reads and resets in one step, so one setTrigger is consumed at most once, and setting it twice
// before that still counts once.
bool Animator::consumeTrigger(const std::string& n) {
    auto* p = find(n, AnimatorParameterType::Trigger, "consume");
    if (!p || !p->b) return false;
    p->b = false;
    return true;
}

void Animator::play(const std::string& state, float normalizedTime) {
    // Raised even when the state is already playing, so replaying a state makes update call
    // OnStateEnter again.
    ++mStateSerial;
    // Must come before mFadeTarget is cleared: update passes mFadeTarget itself as state, by
    // reference.
    mState = state;
    mNormalizedTime = normalizedTime;
    mFadeTarget.clear();
    mFadeLeft = 0;
}

void Animator::crossFade(const std::string& state, float seconds) {
    // Written as a negated comparison so that NaN is rejected too.
    if (!(seconds >= 0)) throw std::invalid_argument("fade time must be zero or positive");
    if (seconds == 0) {
        play(state);
        return;
    }
    // The current state keeps running until the fade time is over; only then does update play the
    // target. A newer fade replaces a pending one.
    mFadeTarget = state;
    mFadeLeft = seconds;
}

void Animator::setStateLength(const std::string& state, float seconds) {
    // update divides by this length, so zero must not get in; NaN fails the test as well.
    if (!(seconds > 0)) throw std::invalid_argument("state length must be positive");
    mLengths[state] = seconds;
}

void Animator::update() {
    float dt = static_cast<float>(Engine::current().deltaTime()) * speed;
    auto it = mLengths.find(mState);
    float len = it == mLengths.end() ? 1.f : it->second;
    // Time counts in state lengths: a step of 0.5 seconds in a 2 second state adds 0.25. It is not
    // wrapped, so it goes past 1 when a state runs on.
    if (!mState.empty()) mNormalizedTime += dt / len;
    if (!mFadeTarget.empty()) {
        // The absolute value lets a fade finish when a negative speed plays the state backwards.
        // At speed zero the fade stands still.
        mFadeLeft -= std::fabs(dt);
        if (mFadeLeft <= 0) play(mFadeTarget);
    }
    // Comes after the fade step, so a state reached by a fade is entered in the same update. An
    // empty state name leaves the entry pending.
    if (mEnteredSerial != mStateSerial && !mState.empty()) {
        // Recorded before the behaviours run: if one of them calls play, the serials differ again
        // and the new state is entered on the next update.
        mEnteredSerial = mStateSerial;
        const AnimatorStateInfo info = currentStateInfo();
        // A behaviour may play another state; the list is taken before any of them runs.
        auto it = mBehaviours.find(mState);
        // The copied vector holds shared_ptrs, so behaviours stay alive and the loop stays valid
        // even if one of them adds to the list.
        if (it != mBehaviours.end())
            for (auto b : std::vector(it->second)) b->OnStateEnter(*this, info, 0);
    }
}

void Animator::readFields(const nlohmann::json& f, TemplateReader&) {
    fields::requireObject(f, "Animator");
    if (f.contains("parameters")) {
        if (!f["parameters"].is_object()) fields::fail("parameters", "an object");
        for (auto& [name, v] : f["parameters"].items()) {
            // The JSON type picks the parameter type, and integers are tested before numbers in
            // general: true gives a bool, 3 an integer, 3.0 a float, and the string "trigger" a
            // trigger that starts unset.
            if (v.is_boolean()) {
                declareParameter(name, AnimatorParameterType::Bool);
                mParams[name].b = v.get<bool>();
            } else if (v.is_number_integer()) {
                const std::optional<int> i = integralInt(v);
                if (!i) fields::fail("parameters", "an object of numbers (integers in range), booleans or \"trigger\"");
                declareParameter(name, AnimatorParameterType::Int);
                mParams[name].i = *i;
            } else if (v.is_number()) {
                declareParameter(name, AnimatorParameterType::Float);
                mParams[name].f = v.get<float>();
            } else if (v == "trigger") {
                declareParameter(name, AnimatorParameterType::Trigger);
            } else {
                fields::fail("parameters", "an object of numbers, booleans or \"trigger\"");
            }
        }
    }
    if (f.contains("stateLengths")) {
        if (!f["stateLengths"].is_object()) fields::fail("stateLengths", "an object");
        for (auto& [state, v] : f["stateLengths"].items()) {
            if (!v.is_number()) fields::fail("stateLengths", "an object of numbers");
            setStateLength(state, v.get<float>());
        }
    }
    fields::read(f, "state", mState);
    fields::read(f, "speed", speed);
    if (f.contains("behaviours")) {
        if (!f["behaviours"].is_object()) fields::fail("behaviours", "an object of state names");
        for (auto& [state, list] : f["behaviours"].items()) {
            if (!list.is_array()) fields::fail("behaviours", "an object of arrays");
            for (auto& e : list) {
                if (!e.is_object() || !e.contains("type") || !e["type"].is_string())
                    fields::fail("behaviours", "entries with a \"type\"");
                auto b = StateBehaviourRegistry::create(e["type"].get<std::string>());
                // Fields are read before the behaviour is attached, so one that throws is not
                // added. Absent fields are passed as an empty object, which the base readFields
                // accepts.
                b->readFields(e.contains("fields") ? e["fields"] : nlohmann::json::object());
                addBehaviour(state, std::move(b));
            }
        }
    }
}

// ---- particles

template <class F>
void ParticleSystem::forTree(bool withChildren, F&& f) {
    // A system without a game object has no hierarchy to search, so it handles only itself.
    if (!withChildren || !hasGameObject()) {
        f(*this);
        return;
    }
    for (ParticleSystem* p : gameObject().getComponentsInChildren<ParticleSystem>(true)) f(*p);
}

void ParticleSystem::play(bool withChildren) {
    forTree(withChildren, [](ParticleSystem& p) {
        // Resuming leaves clock, carry and particles as they were. The return ends only the
        // lambda, so the other systems in the tree are still handled.
        if (p.mPaused) {
            p.mPaused = false;
            return;
        }
        // The clock restarts only from rest. A stopped system whose particles are still alive
        // counts as playing and goes on from its present time.
        if (!p.mPlaying) {
            p.mTime = 0;
            p.mCarry = 0;
        }
        p.mPlaying = true;
        p.mEmitting = true;
    });
}

void ParticleSystem::stop(bool withChildren, bool clearParticles) {
    forTree(withChildren, [clearParticles](ParticleSystem& p) {
        p.mEmitting = false;
        p.mPaused = false;
        if (clearParticles) p.mAges.clear();
        // Without clearing, the system stays in play until its last particle has aged out; advance
        // then drops mPlaying. Lifting the pause above lets that ageing go on.
        if (p.mAges.empty()) p.mPlaying = false;
    });
}

void ParticleSystem::pause(bool withChildren) {
    forTree(withChildren, [](ParticleSystem& p) {
        if (p.mPlaying) p.mPaused = true;
    });
}

void ParticleSystem::clear(bool withChildren) {
    // Removes the particles but leaves the flags alone, so a system that is emitting goes on
    // filling up.
    forTree(withChildren, [](ParticleSystem& p) { p.mAges.clear(); });
}

// Advances this system alone by the given time, without applying simulationSpeed, which only
// update uses. A system at rest is started first, and a paused one is paused again afterwards.
void ParticleSystem::simulate(double seconds) {
    if (!(seconds >= 0)) throw std::invalid_argument("simulation time must be zero or positive");
    if (!mPlaying) play(false);
    bool paused = std::exchange(mPaused, false);
    // In steps no longer than a particle's life, so none is skipped over.
    double step = std::max(0.001, std::min<double>(startLifetime, 0.1));
    while (seconds > 0) {
        double dt = std::min(step, seconds);
        advance(dt);
        seconds -= dt;
    }
    mPaused = paused;
}

void ParticleSystem::advance(double dt) {
    // Ageing and removal come before emission, so expired particles free their places in the same
    // step and new ones start at age 0.
    for (auto& a : mAges) a += dt;
    std::erase_if(mAges, [&](double a) { return a >= startLifetime; });
    if (mEmitting) {
        double until = mTime + dt;
        double emitTime = dt;
        if (!loop && until >= duration - 1e-9) {  // frame times summed in floating point
            // Emits only for what is left of the duration: with duration 1, mTime 0.75 and dt 0.5,
            // emitTime is 0.25, which at a rate of 8 gives two particles.
            emitTime = std::max(0.0, duration - mTime);
            mEmitting = false;
        }
        // Keeps the fraction between steps, so low rates still emit: a rate of 10 over 0.25
        // seconds adds 2.5, which spawns two particles and carries 0.5 on.
        mCarry += emissionRate * emitTime;
        while (mCarry >= 1 && static_cast<int>(mAges.size()) < maxParticles) {
            mAges.push_back(0);
            mCarry -= 1;
        }
        // While the system is full, at most one particle is owed. Without the cap the debt would
        // grow and burst out when places become free.
        if (static_cast<int>(mAges.size()) >= maxParticles) mCarry = std::min(mCarry, 1.0);
        // The duration test avoids fmod by zero, which would turn the clock into NaN.
        mTime = loop && duration > 0 ? std::fmod(until, duration) : until;
    }
    if (!mEmitting && mAges.empty()) mPlaying = false;
}

void ParticleSystem::onEnable() {
    // Enabling a system that is still in play does not restart it.
    if (playOnAwake && !mPlaying) play(false);
}

void ParticleSystem::update() {
    // Nothing ages or is emitted during a pause, so play picks up exactly where pause left off.
    if (!mPlaying || mPaused) return;
    advance(Engine::current().deltaTime() * simulationSpeed);
}

void ParticleSystem::readFields(const nlohmann::json& f, TemplateReader&) {
    fields::requireObject(f, "ParticleSystem");
    fields::read(f, "duration", duration);
    fields::read(f, "loop", loop);
    fields::read(f, "startLifetime", startLifetime);
    fields::read(f, "emissionRate", emissionRate);
    fields::read(f, "maxParticles", maxParticles);
    fields::read(f, "simulationSpeed", simulationSpeed);
    fields::read(f, "playOnAwake", playOnAwake);
    // Checked after the reads, so values kept from before are tested along with the new ones. Zero
    // is allowed for these four.
    if (maxParticles < 0 || emissionRate < 0 || startLifetime < 0 || duration < 0)
        throw std::runtime_error("particle system sizes and rates must not be negative");
}

void Animator::setLayerWeight(int layer, float weight) {
    if (layer < 0) throw std::out_of_range("animator layer " + std::to_string(layer) + " does not exist");
    // Layer 0 has a fixed weight of 1, which getLayerWeight returns without a lookup, so setting
    // it is ignored.
    if (layer == 0) return;
    mLayerWeights[layer] = std::clamp(weight, 0.0f, 1.0f);
}

float Animator::getLayerWeight(int layer) const {
    if (layer < 0) throw std::out_of_range("animator layer " + std::to_string(layer) + " does not exist");
    if (layer == 0) return 1;
    auto it = mLayerWeights.find(layer);
    // A layer whose weight was not set counts as 0. Layer numbers have no upper limit here, so an
    // unused high number also reads 0.
    return it == mLayerWeights.end() ? 0.0f : it->second;
}

}  // namespace engine
