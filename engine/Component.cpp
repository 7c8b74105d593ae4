/*
 * Moves a component through its life by comparing the state it should be in with the one its
 * handlers last saw. refreshLive does this, firing awake, onEnable and onDisable, and it queues
 * the start that the engine's frame loop later runs through runPhase. Routines and delayed calls
 * sit in two lists that the frame loop steps. Handlers may re-enter these methods, so flags are
 * set before a handler is called, and a running routine is marked first and erased later.
 */
#include "engine/Component.h"

#include <cstdlib>
#include <cxxabi.h>

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Services.h"
#include "engine/Template.h"
#include "engine/Transform.h"

namespace engine {

namespace {
RoutineId gNextRoutineId = 1;
}

// Of this class's own fields only the enabled flag is taken over. Owner, lifecycle flags, routines
// and delayed calls start from their defaults, so a clone wakes and starts on its own account.
Component::Component(const Component& other) : Object(other), mEnabled(other.mEnabled) {}

GameObject& Component::gameObject() const {
    if (!mOwner) throw std::runtime_error("component is not attached to a scene object");
    return *mOwner;
}

Transform& Component::transform() const { return gameObject().transform(); }

std::string Component::typeName() const {
    if (auto n = ComponentRegistry::nameOf(*this); !n.empty()) return n;
    int status = 0;
    char* out = abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status);
    std::string r = (status == 0 && out) ? out : typeid(*this).name();
    std::free(out);
    return r;
}

std::string Component::describe() const {
    return (mOwner ? mOwner->name() : std::string("(detached)")) + " (" + typeName() + ")";
}

std::shared_ptr<Component> Component::clone() const {
    throw std::logic_error("component type " + typeName() + " cannot be copied");
}

void Component::readFields(const nlohmann::json& fields, TemplateReader&) {
    if (!fields.is_null() && !(fields.is_object() && fields.empty()))
        throw std::runtime_error("component type " + typeName() + " has no fields to set");
}

bool Component::onMessage(const std::string&, const MessageArg&) { return false; }

void Component::setEnabled(bool on) {
    if (mEnabled == on) return;
    mEnabled = on;
    refreshLive();
}

bool Component::isActiveAndEnabled() const {
    return mEnabled && !isDestroyed() && !mDestroyQueued && mOwner && mOwner->activeInHierarchy();
}

bool Component::handlersRun() const {
    Engine* e = Engine::tryCurrent();
    return !e || e->isPlaying() || runsInEditMode();
}

void Component::refreshLive() {
    if (!mOwner || isDestroyed()) return;
    bool objectActive = mOwner->activeInHierarchy();
    if (objectActive && !mAwoken) {
        // Set before the call: if awake calls setEnabled, the nested refreshLive must not wake the
        // component again. That nested call may also make it live already, in which case mLive
        // keeps onEnable from running twice below.
        mAwoken = true;
        guarded("awake", [&] { awake(); });
    }
    // awake may have changed the state: read it again.
    bool want = mEnabled && !isDestroyed() && !mDestroyQueued && mOwner && mOwner->activeInHierarchy();
    if (want && !mLive) {
        mLive = true;
        guarded("onEnable", [&] { onEnable(); });
        // A component disabled before its start stays in the engine's queue, so mStartQueued stops
        // a second entry when it is enabled again.
        if (!mStarted && !mStartQueued) {
            mStartQueued = true;
            Engine::current().queueStart(*this);
        }
    } else if (!want && mLive) {
        mLive = false;
        guarded("onDisable", [&] { onDisable(); });
    }
    // Routines outlive a disabled component but not an inactive object.
    if (mOwner && !mOwner->activeInHierarchy()) stopAllRoutines();
}

void Component::runPhase(Phase phase) {
    switch (phase) {
    case Phase::Start:
        mStarted = true;
        guarded("start", [&] { start(); });
        break;
    case Phase::Update: guarded("update", [&] { update(); }); break;
    case Phase::LateUpdate: guarded("lateUpdate", [&] { lateUpdate(); }); break;
    case Phase::Gui: guarded("onGui", [&] { onGui(); }); break;
    case Phase::Quit: guarded("onApplicationQuit", [&] { onApplicationQuit(); }); break;
    }
}

void Component::runTrigger(bool enter, Collider& other) {
    if (enter) guarded("onTriggerEnter", [&] { onTriggerEnter(other); });
    else guarded("onTriggerExit", [&] { onTriggerExit(other); });
}

void Component::runDestroy() {
    // Normally refreshLive has already run onDisable because mDestroyQueued was set; this catches
    // a component still live, so onDisable comes before onDestroy.
    if (mLive) {
        mLive = false;
        guarded("onDisable", [&] { onDisable(); });
    }
    stopAllRoutines();
    mInvocations.clear();
    if (mAwoken) guarded("onDestroy", [&] { onDestroy(); });
}

RoutineId Component::startRoutine(Routine routine) {
    if (!routine.valid()) throw std::invalid_argument("routine is empty");
    if (!mOwner || mOwner->isTemplate() || !mOwner->activeInHierarchy() || isDestroyed())
        throw std::runtime_error("a routine cannot start on " + describe() + ": its object is not active");
    auto chain = std::make_shared<detail::RoutineChain>();
    chain->engine = &Engine::current();
    chain->leaf = routine.handle();
    routine.handle().promise().chain = chain;
    // The slot enters the list marked as running, so a stop request from the routine's own body
    // only sets stopRequested instead of destroying the frame being executed. std::list keeps the
    // slot reference valid if that body starts further routines.
    mRoutines.push_back({gNextRoutineId++, std::move(routine), chain, true, false});
    auto& slot = mRoutines.back();
    // Saved now because finishSlot erases the slot if the routine ends before its first wait.
    RoutineId id = slot.id;
    slot.chain->leaf.resume();
    slot.running = false;
    finishSlot(slot);
    return id;
}

void Component::finishSlot(detail::RoutineSlot& slot) {
    if (slot.chain->done && slot.chain->error) {
        auto err = std::exchange(slot.chain->error, nullptr);
        Log::exception(err, describe() + " in routine");
    }
    if (slot.chain->done || slot.stopRequested) {
        RoutineId id = slot.id;
        std::erase_if(mRoutines, [id](const detail::RoutineSlot& s) { return s.id == id; });
    }
}

void Component::stopRoutine(RoutineId id) {
    for (auto it = mRoutines.begin(); it != mRoutines.end(); ++it) {
        if (it->id != id) continue;
        if (it->running) it->stopRequested = true;
        else mRoutines.erase(it);
        return;
    }
}

void Component::stopAllRoutines() {
    // Destroying a slot destroys its coroutine frames; slots running right now (the caller
    // is inside one) are only marked and go once they suspend.
    for (auto it = mRoutines.begin(); it != mRoutines.end();) {
        if (it->running) {
            it->stopRequested = true;
            ++it;
        } else {
            it = mRoutines.erase(it);
        }
    }
}

std::size_t Component::runningRoutineCount() const {
    std::size_t n = 0;
    for (auto& s : mRoutines)
        if (!s.stopRequested && !s.chain->done) ++n;
    return n;
}

void Component::stepRoutines() {
    // Works from a snapshot of ids and looks each one up again, because a step may erase other
    // slots. Routines started during the pass are not in the snapshot and wait for the next one.
    std::vector<RoutineId> ids;
    for (auto& s : mRoutines) ids.push_back(s.id);
    for (RoutineId id : ids) {
        auto it = std::find_if(mRoutines.begin(), mRoutines.end(), [id](auto& s) { return s.id == id; });
        if (it == mRoutines.end() || it->stopRequested || it->chain->done) continue;
        bool ready = false;
        try {
            ready = it->chain->ready();
        } catch (...) {
            Log::exception(std::current_exception(), describe() + " in routine wait");
            it->stopRequested = true;
        }
        if (ready && !it->stopRequested) {
            it->chain->kind = detail::WaitKind::None;
            it->running = true;
            it->chain->leaf.resume();
            it->running = false;
        }
        finishSlot(*it);
        if (!mOwner || !mOwner->activeInHierarchy()) {
            stopAllRoutines();
            return;
        }
    }
}

void Component::invoke(const std::string& method, double seconds, double repeat) {
    if (method.empty()) throw std::invalid_argument("invoke needs a method name");
    Engine& e = Engine::current();
    mInvocations.push_back({method, e.time() + seconds, repeat, e.frameCount()});
}

void Component::cancelInvoke(const std::string& method) {
    // Only marks entries, since a handler may call this while stepInvocations is walking the list;
    // the erase follows at the end of that pass.
    for (auto& i : mInvocations)
        if (method.empty() || i.method == method) i.cancelled = true;
}

bool Component::isInvoking(const std::string& method) const {
    for (auto& i : mInvocations)
        if (!i.cancelled && i.method == method) return true;
    return false;
}

void Component::stepInvocations() {
    Engine& e = Engine::current();
    // Fixes the count up front, so calls that handlers add during this pass are left for a later
    // one.
    std::size_t n = mInvocations.size();
    auto it = mInvocations.begin();
    for (std::size_t k = 0; k < n && it != mInvocations.end(); ++k) {
        Invocation& inv = *it;
        if (!inv.cancelled && e.frameCount() > inv.frame && e.time() >= inv.due) {
            // Copied because the handler may destroy this component at once, and runDestroy clears
            // the list that inv lives in.
            std::string method = inv.method;
            if (inv.repeat > 0) {
                // Counts from the planned time, not the current one, so the rhythm does not drift.
                // With due 1.0, repeat 0.5 and time 2.2, it runs now, moves to 1.5 and runs again
                // next frame until it has caught up.
                inv.due += inv.repeat;
                inv.frame = e.frameCount();
            } else {
                inv.cancelled = true;
            }
            bool handled = false;
            guarded("invoke", [&] { handled = onMessage(method, {}); });
            if (!handled) Log::error("invoke: " + describe() + " has no method \"" + method + "\"");
            // Leaves before touching the iterator, which is invalid if the handler had the list
            // cleared.
            if (!isActiveAndEnabled()) break;
        }
        ++it;
    }
    std::erase_if(mInvocations, [](const Invocation& i) { return i.cancelled; });
}

}  // namespace engine
