/*
 * Stands in for a native C library by resolving entry names to generated functions that record
 * their calls. The constructor installs the resolver and default hooks; resolve then looks names
 * up in a table built from the entry list. A call through such an address captures its arguments,
 * reads texts, stores the record, and runs the hook for that name or returns zero. The default
 * hooks keep the callbacks and buffers passed in, and the queued events reach those callbacks when
 * entt_update is called.
 */
#include "tests/support/nativedll/RecordingNativeLib.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/world/NativeDll.h"

namespace nxdouble {
namespace {

// The C entry points carry no pointer to the recorder, so they find it here through current().
RecordingNativeLib* gCurrent = nullptr;

template <class T>
Arg capture(T v) {
  // The branch is chosen at compile time from the argument's type. Pointed-to values are copied
  // now, because the hook or the caller may change them later. Pointers to types not listed below
  // keep only their address.
  Arg a;
  if constexpr (std::is_floating_point_v<T>) {
    a.d = static_cast<double>(v);
  } else if constexpr (std::is_integral_v<T>) {
    a.i = static_cast<int64_t>(v);
  } else if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
    uintptr_t bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    a.i = static_cast<int64_t>(bits);
    a.isNull = v == nullptr;
  } else {
    // An argument that is neither a number nor a pointer, such as a struct by value, stops the
    // build here.
    static_assert(std::is_pointer_v<T>);
    using P = std::remove_cv_t<std::remove_pointer_t<T>>;
    a.ptr = static_cast<const void*>(v);
    a.isNull = v == nullptr;
    if (v != nullptr) {
      if constexpr (std::is_same_v<P, char>) {
        a.isText = true;  // read by the recorder: NUL-terminated, or bytes with a count
      } else if constexpr (std::is_same_v<P, NxFVector3>) {
        a.values = {v->X, v->Y, v->Z};
      } else if constexpr (std::is_same_v<P, NxFVector4>) {
        a.values = {v->X, v->Y, v->Z, v->W};
      } else if constexpr (std::is_same_v<P, NxPhyHitInfo>) {
        a.values = {v->enttId, v->hitPoint.X, v->hitPoint.Y, v->hitPoint.Z};
      } else if constexpr (std::is_same_v<P, NxNavBuildSetting>) {
        // Reads the record as 14 int64_t values in a row, so a change to its fields must be
        // matched here.
        const auto* f = reinterpret_cast<const int64_t*>(v);
        a.values.assign(f, f + 14);
      } else if constexpr (std::is_same_v<P, int64_t>) {
        a.values = {*v};
      }
    }
  }
  return a;
}

// Statement texts of these entries are bytes with their count in the next argument, with no NUL
// after them; every other text is NUL-terminated.
void readTexts(const char* name, std::vector<Arg>& args) {
  const bool counted = std::strcmp(name, "SQLQuery") == 0 || std::strcmp(name, "NoQuery") == 0 ||
                       std::strcmp(name, "Transication") == 0;
  for (size_t k = 0; k < args.size(); ++k) {
    Arg& a = args[k];
    if (!a.isText || a.isNull) continue;
    const char* p = static_cast<const char*>(a.ptr);
    // For the counted entries a next argument of 5 copies exactly 5 bytes, and 0 gives an empty
    // text. A negative count, or a text in last place, falls back to reading up to the NUL.
    if (counted && k + 1 < args.size() && args[k + 1].i >= 0) {
      a.text.assign(p, static_cast<size_t>(args[k + 1].i));
    } else {
      a.text = p;
    }
  }
}

template <class F>
struct Recorder;

// Takes the entry's function pointer type apart, so fn has the same signature. Name as a template
// argument gives each entry its own function, even where two signatures are equal.
template <class R, class... A>
struct Recorder<R (*)(A...)> {
  template <const char* Name>
  static R fn(A... a) {
    RecordingNativeLib& lib = RecordingNativeLib::current();
    std::vector<Arg> args{capture(a)...};
    readTexts(Name, args);
    // Recorded before the hook runs, so a hook already finds its own call in last(), and what it
    // writes to outputs does not alter the record.
    lib.record(Name, std::move(args));
    // The lookup compares the std::function type exactly: a hook set with a signature other than
    // the entry's own is not found, and the call returns zero.
    if (const auto* h = lib.hook<R(A...)>(Name)) return (*h)(a...);
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

// A string literal cannot be a template argument, so each name gets an array of its own.
#define NX_ENTRY(name) constexpr char kName_##name[] = #name;
#include "core/world/NativeDllEntries.inc"
#undef NX_ENTRY

struct Entry {
  const char* name;
  void* address;
};

void* toAddress(auto fn) {
  void* out = nullptr;
  static_assert(sizeof fn == sizeof out);
  std::memcpy(&out, &fn, sizeof out);
  return out;
}

const std::vector<Entry>& entries() {
  static const std::vector<Entry> table = {
#define NX_ENTRY(name) {#name, toAddress(&Recorder<decltype(&::name)>::fn<kName_##name>)},
#include "core/world/NativeDllEntries.inc"
#undef NX_ENTRY
  };
  return table;
}

const char* lastErrorText() { return "recorded"; }

}  // namespace

RecordingNativeLib::RecordingNativeLib() : mFakeWorld(&mWorldToken) {
  // Thrown before anything is changed, so the recorder that already exists stays installed.
  if (gCurrent != nullptr) throw std::logic_error("only one RecordingNativeLib may exist at a time");
  gCurrent = this;
  // A test that replaces this hook also loses the stored callbacks, and queued collisions and
  // actions are then dropped.
  on<decltype(::entt_create_world)>(
      "entt_create_world",
      [this](int32_t, void* ud, int64_t*, int64_t*, NxCollisionCallback col, NxRunActionCallback act) -> void* {
        mWorldUserdata = ud;
        mOnCollide = col;
        mOnAction = act;
        return mFakeWorld;
      });
  on<decltype(::entt_add_system)>("entt_add_system",
                                  [this](void*, const int32_t*, int32_t, const int32_t*, int32_t, uint32_t* buffer,
                                         int32_t capacity, NxSystemCallback cb, void* ud) {
                                    mSystems.push_back({buffer, capacity, cb, ud});
                                    // The result is the new count, so the first system gets 1
                                    // while queueSystemRun knows it as index 0.
                                    return static_cast<int32_t>(mSystems.size());
                                  });
  on<decltype(::entt_update)>("entt_update", [this](void*) {
    fireQueued();
    return 1;
  });
  GCore::NativeDll::setResolver([this](const char* name) { return resolve(name); });
}

RecordingNativeLib::~RecordingNativeLib() {
  GCore::NativeDll::setResolver(nullptr);
  gCurrent = nullptr;
}

RecordingNativeLib& RecordingNativeLib::current() {
  if (gCurrent == nullptr) throw std::logic_error("no RecordingNativeLib is installed");
  return *gCurrent;
}

void* RecordingNativeLib::resolve(const char* name) {
  // Counted before any check, so lookups of hidden or unknown names count too.
  ++mResolutions[name];
  if (mHidden.count(name) != 0) return nullptr;
  // Answered ahead of the table, with a fixed text; calls to it are not recorded.
  if (std::strcmp(name, "nx_last_error") == 0) return toAddress(&lastErrorText);
  for (const Entry& e : entries()) {
    if (std::strcmp(e.name, name) == 0) return e.address;
  }
  return nullptr;
}

int RecordingNativeLib::resolutions(const std::string& name) const {
  auto it = mResolutions.find(name);
  return it == mResolutions.end() ? 0 : it->second;
}

std::vector<Call> RecordingNativeLib::callsOf(const std::string& name) const {
  std::vector<Call> out;
  std::copy_if(mCalls.begin(), mCalls.end(), std::back_inserter(out), [&](const Call& c) { return c.name == name; });
  return out;
}

const Call& RecordingNativeLib::last() const {
  if (mCalls.empty()) throw std::logic_error("no native call was recorded");
  return mCalls.back();
}

void RecordingNativeLib::queueCollision(int32_t type, uint32_t self, uint32_t other) {
  mQueue.push_back({0, self, other, 0, type, 0, {}});
}

void RecordingNativeLib::queueAction(uint32_t id, uint32_t pre, uint32_t next, int32_t type) {
  mQueue.push_back({1, id, pre, next, type, 0, {}});
}

void RecordingNativeLib::queueSystemRun(size_t systemIndex, std::vector<uint32_t> ids) {
  mQueue.push_back({2, 0, 0, 0, 0, systemIndex, std::move(ids)});
}

void RecordingNativeLib::fireQueued() {
  std::vector<Event> events;
  // Emptied before firing, so an event queued from inside a callback waits for the next
  // entt_update and does not disturb this loop.
  events.swap(mQueue);
  for (const Event& ev : events) {
    if (ev.kind == 0 && mOnCollide != nullptr) mOnCollide(mWorldUserdata, ev.type, ev.a, ev.b);
    if (ev.kind == 1 && mOnAction != nullptr) mOnAction(mWorldUserdata, ev.a, ev.b, ev.c, ev.type);
    if (ev.kind == 2 && ev.system < mSystems.size()) {
      const SystemSlot& s = mSystems[ev.system];
      // With 5 ids and a capacity of 3, 3 are copied and the callback is told 3; a negative
      // capacity counts as 0.
      const size_t n = std::min(ev.ids.size(), static_cast<size_t>(std::max(s.capacity, 0)));
      std::copy_n(ev.ids.begin(), n, s.buffer);
      s.cb(s.userdata, static_cast<uint32_t>(n));
    }
  }
}

}  // namespace nxdouble
