#pragma once
// RecordingNativeLib: a stand-in for libNativeEx.so behind GCore::NativeDll, for host tests.
//
// While one exists it is NativeDll's resolver (one at a time; the destructor restores the
// default). Every one of the 136 entry points resolves to a recorder with the exact C
// signature that:
//  - records the call: its name and each argument as passed (integers by value; texts; for
//    record and scalar pointers the pointee's values at call time, so a test can check that
//    outputs were zero-filled; for arrays the address, with the capacity as the next argument);
//  - runs the test's hook for that name, if any (`on`), with the very C arguments, and returns
//    its result; otherwise returns zero / null.
// Built-in behaviour (replaceable by a hook): entt_create_world keeps the user data and both
// callbacks and returns a fake world handle; entt_add_system keeps each system's buffer,
// capacity, callback and user data; entt_update fires the queued collision and planner events
// and system runs, in queue order, on the calling thread, as the library does.
// `hide(name)` makes the resolver report a name as missing; `resolutions(name)` counts lookups.
// Not thread-safe: tests drive it from one thread.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "nativeex/NativeEx.h"

namespace nxdouble {

struct Arg {
  int64_t i = 0;                // integers, flags, handles' and callbacks' addresses
  double d = 0;                 // floating-point arguments
  const void* ptr = nullptr;    // pointer arguments
  std::vector<int64_t> values;  // pointee values of record and scalar pointers, at call time
  std::string text;             // texts in
  bool isNull = false;          // a null pointer
  bool isText = false;          // a text argument (its bytes are in `text`)
};

struct Call {
  std::string name;
  std::vector<Arg> args;
};

class RecordingNativeLib {
 public:
  RecordingNativeLib();
  ~RecordingNativeLib();
  RecordingNativeLib(const RecordingNativeLib&) = delete;
  RecordingNativeLib& operator=(const RecordingNativeLib&) = delete;

  const std::vector<Call>& calls() const { return mCalls; }
  std::vector<Call> callsOf(const std::string& name) const;
  const Call& last() const;
  void clear() { mCalls.clear(); }

  // Behaviour of one entry point; Sig is its C function type, e.g. decltype(::entt_get_pos).
  template <class Sig>
  void on(const std::string& name, std::function<Sig> hook) {
    mHooks[name] = std::move(hook);
  }
  void hide(const std::string& name) { mHidden[name] = true; }
  int resolutions(const std::string& name) const;

  // The world's callbacks, as entt_create_world received them.
  void* fakeWorld() const { return mFakeWorld; }
  void* worldUserdata() const { return mWorldUserdata; }
  void queueCollision(int32_t type, uint32_t self, uint32_t other);
  void queueAction(uint32_t id, uint32_t pre, uint32_t next, int32_t type);
  // Writes at most the system's capacity of ids into its buffer and calls its callback.
  void queueSystemRun(size_t systemIndex, std::vector<uint32_t> ids);
  size_t systemCount() const { return mSystems.size(); }

  // Used by the recorders.
  static RecordingNativeLib& current();
  void record(const char* name, std::vector<Arg> args) { mCalls.push_back({name, std::move(args)}); }
  template <class Sig>
  const std::function<Sig>* hook(const char* name) const {
    auto it = mHooks.find(name);
    return it == mHooks.end() ? nullptr : std::any_cast<std::function<Sig>>(&it->second);
  }
  void* resolve(const char* name);

 private:
  struct SystemSlot {
    uint32_t* buffer;
    int32_t capacity;
    NxSystemCallback cb;
    void* userdata;
  };
  struct Event {
    int kind;  // 0 collision, 1 action, 2 system run
    uint32_t a, b, c;
    int32_t type;
    size_t system;
    std::vector<uint32_t> ids;
  };
  void fireQueued();

  std::vector<Call> mCalls;
  std::map<std::string, std::any> mHooks;
  std::map<std::string, bool> mHidden;
  std::map<std::string, int> mResolutions;
  void* mFakeWorld;
  void* mWorldUserdata = nullptr;
  NxCollisionCallback mOnCollide = nullptr;
  NxRunActionCallback mOnAction = nullptr;
  std::vector<SystemSlot> mSystems;
  std::vector<Event> mQueue;
  int mWorldToken = 0;
};

}  // namespace nxdouble
