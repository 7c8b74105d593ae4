/*
 * Forwards host calls to functions of a native library that is opened and searched at run time.
 * The wrappers turn references and spans into the pointers and 32-bit lengths the C functions
 * take, and call through NX_FN. NX_FN reads a cached address from gSlots without a lock; when that
 * is null it resolves the name under gMutex, through the installed resolver or dlsym, opening the
 * library on first need. setResolver and setLibraryPath empty the cache, so later calls look their
 * functions up again. Results and status codes go back to the caller uninterpreted.
 */
#include "core/world/NativeDll.h"

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace GCore {

// The records cross the boundary by pointer: the host's types and the library's must match.
static_assert(sizeof(FVector3) == sizeof(NxFVector3) && offsetof(FVector3, Z) == offsetof(NxFVector3, Z));
// Equal size together with an equal offset of W catches a changed element width or added padding
// at build time, before the library could read shifted fields.
static_assert(sizeof(FVector4) == sizeof(NxFVector4) && offsetof(FVector4, W) == offsetof(NxFVector4, W));
static_assert(sizeof(PhyHitInfo) == sizeof(NxPhyHitInfo) &&
              offsetof(PhyHitInfo, hitNormal) == offsetof(NxPhyHitInfo, hitNormal));
// build casts a NavBuildSetting to the library's type on the strength of this check, so a field
// added on one side alone has to stop the build here.
static_assert(sizeof(NavBuildSetting) == sizeof(NxNavBuildSetting) &&
              offsetof(NavBuildSetting, m_tileSize) == offsetof(NxNavBuildSetting, m_tileSize));
// build and buildSimple pass arrays of F64 as arrays of int64_t, so the element width has to be
// the same or every element after the first would be misread.
static_assert(sizeof(F64) == sizeof(int64_t));

// Read as Q32.32, 0x400000000 / 2^32 is 4 and 0x100000000 / 2^32 is 1, which gives the extents 4,
// 1, 4. The nearest-position wrappers take their ext by non-const reference, so a const object
// could not be passed to them.
FVector3 NativeDll::sExt{0x400000000L, 0x100000000L, 0x400000000L};

namespace {

// Each name in the included list becomes one index into gSlots, numbered from 0 in list order.
// With three entries they would be 0 to 2 and kSlotCount 3; k_SQLIsOneStatement then takes 3 and
// kAllSlots is 4, so the extra entry gets a slot of its own right after the list.
enum Slot : int {
#define NX_ENTRY(name) k_##name,
#include "core/world/NativeDllEntries.inc"
#undef NX_ENTRY
  kSlotCount,
  // Ours, beside the library's published list.
  k_SQLIsOneStatement = kSlotCount,
  kAllSlots
};

// Guards gResolver, gLibraryPath and gLibrary, and is held for every write to gSlots. Reads of
// gSlots in entry go without it, which is why the slots are atomic.
std::mutex gMutex;
NativeDll::Resolver gResolver;
std::string gLibraryPath;
// Null means that the next default lookup has to open the library, either because none was opened
// yet or because the path was changed.
void* gLibrary = nullptr;
// Static storage starts out null, and null means not resolved yet. A failed lookup leaves its slot
// null, so the next call tries again.
std::atomic<void*> gSlots[kAllSlots];

constexpr const char* kLibraryFile = "libNativeEx.so";

// A bare name would be left to the loader, which searches the run path of whoever calls dlopen;
// a tool that intercepts dlopen (a sanitizer runtime) is then the caller and the executable's
// own run path is not searched. The full path of the file beside the executable avoids that.
std::string defaultLibraryPath() {
  // The error_code overloads keep a failed file query from throwing. If the link cannot be read or
  // there is no regular file beside the executable, the bare name is returned and the loader's own
  // search decides.
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path beside = exe.parent_path() / kLibraryFile;
    if (std::filesystem::is_regular_file(beside, ec)) return beside.string();
  }
  return kLibraryFile;
}

// Under gMutex.
std::string libraryPathLocked() { return gLibraryPath.empty() ? defaultLibraryPath() : gLibraryPath; }

// Under gMutex.
void* libraryLocked() {
  // A failed dlopen leaves gLibrary null, so a later call tries the load again and does not
  // remember the failure.
  if (gLibrary == nullptr) {
    const std::string path = libraryPathLocked();
    // RTLD_NOW binds the library's undefined symbols during the load, so a missing one is reported
    // here and not in the middle of a later call. RTLD_LOCAL keeps its symbols from satisfying
    // references in libraries loaded afterwards.
    gLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (gLibrary == nullptr) {
      // dlerror may return null, and appending a null char pointer to a string is undefined, hence
      // the fallback text below.
      const char* why = dlerror();
      throw std::runtime_error("cannot load " + path + ": " + (why != nullptr ? why : "unknown error"));
    }
  }
  return gLibrary;
}

// Call with gMutex held, since libraryLocked may set gLibrary. An unknown name gives null, which
// the callers turn into an exception.
void* defaultResolve(const char* name) { return dlsym(libraryLocked(), name); }

// The slow half of entry. The resolver runs while gMutex is held and the mutex is not recursive,
// so a resolver must not call setResolver, setLibraryPath, libraryPath, library, lastError or a
// wrapper whose slot is still empty: it would wait for itself.
void* resolveSlow(Slot slot, const char* name) {
  std::lock_guard lock(gMutex);
  // Looks again under the lock, because another thread may have filled the slot between entry's
  // read and this point. Relaxed order is enough here, since slots are written under the same
  // mutex.
  void* address = gSlots[slot].load(std::memory_order_relaxed);
  if (address != nullptr) return address;
  address = gResolver ? gResolver(name) : defaultResolve(name);
  if (address == nullptr) throw std::runtime_error(std::string("native entry point missing: ") + name);
  // The release store pairs with the acquire load in entry: a thread that sees the address also
  // sees the work done before it was published, such as the loading of the library.
  gSlots[slot].store(address, std::memory_order_release);
  return address;
}

// Once a slot is filled, a call costs one atomic load and no lock. The slot and F must belong to
// the same function, because the cast from void* checks nothing; NX_FN keeps them together by
// deriving slot, type and name from a single token.
template <class F>
F entry(Slot slot, const char* name) {
  void* address = gSlots[slot].load(std::memory_order_acquire);
  if (address == nullptr) address = resolveSlow(slot, name);
  return reinterpret_cast<F>(address);
}

// The leading :: picks the library's global declaration, since inside a member function the plain
// name would find the wrapper itself. decltype does not evaluate its operand, so arguments are
// checked against the declared signature without a link-time reference to the library. The name is
// also the text that is looked up, so a wrapper's native name has to match the exported symbol
// letter for letter.
#define NX_FN(name) entry<decltype(&::name)>(k_##name, #name)

// The abi overloads reinterpret the caller's object in place and copy nothing, so what the library
// writes through the pointer lands directly in the caller's variable. They depend on the layout
// checks at the top.
NxFVector3* abi(FVector3& v) { return reinterpret_cast<NxFVector3*>(&v); }
NxFVector4* abi(FVector4& v) { return reinterpret_cast<NxFVector4*>(&v); }
NxPhyHitInfo* abi(PhyHitInfo& v) { return reinterpret_cast<NxPhyHitInfo*>(&v); }

// The library takes lengths as int32_t. A span of 2147483648 elements would not fit and could
// arrive as a negative length, so it is refused by name; 2147483647 is the largest accepted.
int32_t length(size_t n, const char* what) {
  if (n > static_cast<size_t>(INT32_MAX)) throw std::invalid_argument(std::string(what) + " is too long");
  return static_cast<int32_t>(n);
}

// A count of items of `per` elements each that the span must hold.
void checkCount(int32_t count, int32_t per, size_t have, const char* what) {
  // The sign is tested before the cast to uint64_t below, which would turn -1 into a huge count
  // and report it with the wrong message.
  if (count < 0) throw std::invalid_argument(std::string(what) + " count is negative");
  // The product is formed in 64 bits: 1,000,000,000 vertices of 3 values make 3,000,000,000, more
  // than an int32_t holds. The array may be longer than needed: a count of 4 with 3 per item needs
  // 12 elements, so 12 or 13 pass and 11 throws.
  if (static_cast<uint64_t>(count) * static_cast<uint64_t>(per) > have) {
    throw std::invalid_argument(std::string(what) + " count " + std::to_string(count) + " exceeds the array of " +
                                std::to_string(have));
  }
}

// Building a std::string from null is undefined, so null becomes an empty string and callers
// cannot tell the two apart. The copy ends at the first zero byte and makes the result independent
// of how long the library keeps its buffer.
std::string copyText(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace

// An empty resolver brings back the dlsym lookup. Clearing happens under the lock that resolveSlow
// holds while it stores, so an address from the old resolver cannot slip into a slot after the
// clear. A call that has already read its address still goes to the old function.
void NativeDll::setResolver(Resolver resolver) {
  std::lock_guard lock(gMutex);
  gResolver = std::move(resolver);
  for (auto& slot : gSlots) slot.store(nullptr, std::memory_order_release);
}

// An empty path returns to the default one. The path takes effect at the next lookup through
// dlsym; while a resolver is installed, the wrappers do not consult it.
void NativeDll::setLibraryPath(std::string path) {
  std::lock_guard lock(gMutex);
  gLibraryPath = std::move(path);
  for (auto& slot : gSlots) slot.store(nullptr, std::memory_order_release);
  // A library already open stays loaded (its code may still be running); the next lookup opens
  // the new path.
  gLibrary = nullptr;
}

// Reports the path that a load would use now. It does not open the library or show that the file
// exists.
std::string NativeDll::libraryPath() {
  std::lock_guard lock(gMutex);
  return libraryPathLocked();
}

// Opens the library if needed and throws when that fails. It goes past gResolver, so it needs a
// loadable library even while a resolver supplies the functions.
void* NativeDll::library() {
  std::lock_guard lock(gMutex);
  return libraryLocked();
}

// Looks nx_last_error up afresh each time and keeps no slot for it. The inner block ends the lock
// before the function is called, so gMutex is held for the lookup alone.
std::string NativeDll::lastError() {
  void* address = nullptr;
  {
    std::lock_guard lock(gMutex);
    address = gResolver ? gResolver("nx_last_error") : defaultResolve("nx_last_error");
  }
  if (address == nullptr) throw std::runtime_error("native entry point missing: nx_last_error");
  return copyText(reinterpret_cast<decltype(&::nx_last_error)>(address)());
}

// World lifecycle and seeded random.
void* NativeDll::entt_create_world(int32_t ndep, void* userdata, int64_t& logicStep, int64_t& phyStep,
                                   NxCollisionCallback onCollide, NxRunActionCallback onRunAction) {
  // The steps cross as addresses of the caller's variables. The callbacks run beneath native
  // frames, so they must not let an exception out; NativeCallbacks::Guard is the means for that.
  return NX_FN(entt_create_world)(ndep, userdata, &logicStep, &phyStep, onCollide, onRunAction);
}
int32_t NativeDll::entt_create_phyworlds(void* world) { return NX_FN(entt_create_phyworlds)(world); }
int32_t NativeDll::entt_build_nav(void* world, std::span<const uint8_t> blob) {
  return NX_FN(entt_build_nav)(world, blob.data(), length(blob.size(), "navigation blob"));
}
// The wrapper does not raise an error that Guard kept during the run. The caller has to use
// NativeCallbacks::RethrowPending after this returns, or later guarded callbacks on the thread
// stay skipped.
int32_t NativeDll::entt_update(void* world) { return NX_FN(entt_update)(world); }
int32_t NativeDll::entt_clean(void* world) { return NX_FN(entt_clean)(world); }
int32_t NativeDll::initRandom(void* world, int32_t seed) { return NX_FN(initRandom)(world, seed); }
int32_t NativeDll::randomInt(void* world, int32_t min, int32_t max) { return NX_FN(randomInt)(world, min, max); }

// Entities, components and systems.
uint32_t NativeDll::entt_create_unit(void* world, int32_t dep) { return NX_FN(entt_create_unit)(world, dep); }
uint64_t NativeDll::entt_num(void* world) { return NX_FN(entt_num)(world); }
int32_t NativeDll::entt_isvalid(void* world, uint32_t e) { return NX_FN(entt_isvalid)(world, e); }
int32_t NativeDll::entt_get_children(void* world, uint32_t e, std::span<uint32_t> out) {
  // The length passed is the capacity in entities, not bytes, so the caller sizes the span for the
  // number of children it is prepared to receive.
  return NX_FN(entt_get_children)(world, e, out.data(), length(out.size(), "child array"));
}
int32_t NativeDll::entt_replace_com(void* world, uint32_t e, int32_t cpid) {
  return NX_FN(entt_replace_com)(world, e, cpid);
}
int32_t NativeDll::entt_remove_com(void* world, uint32_t e, int32_t cpid) {
  return NX_FN(entt_remove_com)(world, e, cpid);
}
int32_t NativeDll::entt_has_com(void* world, uint32_t e, int32_t cpid) { return NX_FN(entt_has_com)(world, e, cpid); }
int32_t NativeDll::entt_add_system(void* world, std::span<const int32_t> tpids, std::span<const int32_t> excludeids,
                                   std::span<uint32_t> entities, NxSystemCallback cb, void* userdata) {
  // Each span becomes a pointer and an element count. Nothing is copied or kept on this side, so
  // whatever lifetime the library needs for the buffer and userdata is the caller's to provide.
  return NX_FN(entt_add_system)(world, tpids.data(), length(tpids.size(), "type id array"), excludeids.data(),
                                length(excludeids.size(), "exclude id array"), entities.data(),
                                length(entities.size(), "entity buffer"), cb, userdata);
}
int32_t NativeDll::entt_destroy_unit(void* world, uint32_t e) { return NX_FN(entt_destroy_unit)(world, e); }
int32_t NativeDll::entt_collect(void* world, std::span<const int32_t> tpids, std::span<const int32_t> excludeids,
                                std::span<uint32_t> entities, NxSystemCallback cb, void* userdata) {
  return NX_FN(entt_collect)(world, tpids.data(), length(tpids.size(), "type id array"), excludeids.data(),
                             length(excludeids.size(), "exclude id array"), entities.data(),
                             length(entities.size(), "entity buffer"), cb, userdata);
}

// Transform and motion.
int32_t NativeDll::entt_set_pos(void* world, uint32_t e, FVector3& v) { return NX_FN(entt_set_pos)(world, e, abi(v)); }
// The library's result goes straight into out, while the return value is passed on untouched for
// the caller to interpret.
int32_t NativeDll::entt_get_pos(void* world, uint32_t e, FVector3& out) {
  return NX_FN(entt_get_pos)(world, e, abi(out));
}
int32_t NativeDll::entt_set_rotation(void* world, uint32_t e, FVector4& v) {
  return NX_FN(entt_set_rotation)(world, e, abi(v));
}
int32_t NativeDll::entt_get_rotation(void* world, uint32_t e, FVector4& out) {
  return NX_FN(entt_get_rotation)(world, e, abi(out));
}
int32_t NativeDll::entt_set_forward(void* world, uint32_t e, FVector3& v) {
  return NX_FN(entt_set_forward)(world, e, abi(v));
}
int32_t NativeDll::entt_get_forward(void* world, uint32_t e, FVector3& out) {
  return NX_FN(entt_get_forward)(world, e, abi(out));
}
int32_t NativeDll::entt_get_velocity(void* world, uint32_t e, FVector3& out) {
  return NX_FN(entt_get_velocity)(world, e, abi(out));
}
int32_t NativeDll::entt_get_agvelocity(void* world, uint32_t e, FVector3& out) {
  return NX_FN(entt_get_agvelocity)(world, e, abi(out));
}
// The scalar goes by address because the native signature takes a pointer, so callers need a named
// int64_t and cannot pass a literal.
int32_t NativeDll::entt_set_speed(void* world, uint32_t e, int64_t& val) { return NX_FN(entt_set_speed)(world, e, &val); }
int32_t NativeDll::entt_get_speed(void* world, uint32_t e, int64_t& out) { return NX_FN(entt_get_speed)(world, e, &out); }
// The maximum speed comes before the minimum. All three are int64_t references, so the compiler
// would not notice them swapped.
int32_t NativeDll::entt_set_accelerate(void* world, uint32_t e, int64_t& acc, int64_t& maxspd, int64_t& minspd) {
  return NX_FN(entt_set_accelerate)(world, e, &acc, &maxspd, &minspd);
}
int32_t NativeDll::entt_navigate_to(void* world, uint32_t e, FVector3& v) {
  return NX_FN(entt_navigate_to)(world, e, abi(v));
}
int32_t NativeDll::entt_set_velocity(void* world, uint32_t e, FVector3& val) {
  return NX_FN(entt_set_velocity)(world, e, abi(val));
}
int32_t NativeDll::entt_set_agvelocity(void* world, uint32_t e, FVector3& val) {
  return NX_FN(entt_set_agvelocity)(world, e, abi(val));
}
int32_t NativeDll::entt_set_destination(void* world, uint32_t e, FVector3& val) {
  return NX_FN(entt_set_destination)(world, e, abi(val));
}
int32_t NativeDll::entt_set_localeuler(void* world, uint32_t e, FVector3& outf) {
  return NX_FN(entt_set_localeuler)(world, e, abi(outf));
}
int32_t NativeDll::entt_rot_bymove(void* world, uint32_t e) { return NX_FN(entt_rot_bymove)(world, e); }

// Physics.
int32_t NativeDll::entt_add_boxphy(void* world, uint32_t e, FVector3& halfsize, int32_t isrigd, int32_t isstatic,
                                   int64_t& mass, int32_t offsettp, int64_t& offsetv, int32_t isghost) {
  // offsettp and offsetv travel together in the box, capsule, sphere, mesh and
  // entt_set_colideroffset calls. offsetv crosses as an address with no length beside it, so this
  // side has nothing to check it against.
  return NX_FN(entt_add_boxphy)(world, e, abi(halfsize), isrigd, isstatic, &mass, offsettp, &offsetv, isghost);
}
int32_t NativeDll::entt_add_capsulephy(void* world, uint32_t e, int64_t& radius, int64_t& hel, int32_t isrigd,
                                       int32_t isstatic, int64_t& mass, int32_t offsettp, int64_t& offsetv,
                                       int32_t isghost) {
  return NX_FN(entt_add_capsulephy)(world, e, &radius, &hel, isrigd, isstatic, &mass, offsettp, &offsetv, isghost);
}
int32_t NativeDll::entt_add_spherephy(void* world, uint32_t e, int64_t& radius, int32_t isrigd, int32_t isstatic,
                                      int64_t& mass, int32_t offsettp, int64_t& offsetv, int32_t isghost) {
  return NX_FN(entt_add_spherephy)(world, e, &radius, isrigd, isstatic, &mass, offsettp, &offsetv, isghost);
}
// The offset pair comes before the rigid and static flags here, whereas the box, capsule and
// sphere calls take it after the mass. The integer arguments share a type, so a call copied from
// one of those needs care.
void* NativeDll::entt_add_meshphy(void* world, uint32_t e, std::span<const int64_t> values, int32_t nvert,
                                  std::span<const int32_t> indices, int32_t ntri, int32_t offsettp, int64_t& offsetv,
                                  int32_t isrigid, int32_t isstatic, int64_t& mass, int32_t isghost) {
  // A vertex is three values and a triangle three indices: a cube with 8 vertices and 12 triangles
  // needs at least 24 values and 36 indices. Both counts are checked before the library is
  // reached.
  checkCount(nvert, 3, values.size(), "vertex");
  checkCount(ntri, 3, indices.size(), "triangle");
  return NX_FN(entt_add_meshphy)(world, e, values.data(), nvert, indices.data(), ntri, offsettp, &offsetv, isrigid,
                                 isstatic, &mass, isghost);
}
int32_t NativeDll::entt_set_coltype(void* world, uint32_t e, int32_t coltype) {
  return NX_FN(entt_set_coltype)(world, e, coltype);
}
int32_t NativeDll::entt_set_collider_active(void* world, uint32_t e, int32_t isactive) {
  return NX_FN(entt_set_collider_active)(world, e, isactive);
}
int32_t NativeDll::entt_freeze_bodyrot(void* world, uint32_t e, int32_t x, int32_t y, int32_t z) {
  return NX_FN(entt_freeze_bodyrot)(world, e, x, y, z);
}
int32_t NativeDll::entt_set_phylayer(void* world, uint32_t e, int32_t layer) {
  return NX_FN(entt_set_phylayer)(world, e, layer);
}
int32_t NativeDll::entt_ignore_collideevt(void* world, int32_t dep, int32_t layera, int32_t layerb) {
  return NX_FN(entt_ignore_collideevt)(world, dep, layera, layerb);
}
int32_t NativeDll::entt_ignore_collision(void* world, uint32_t ea, uint32_t eb, int32_t ignore) {
  return NX_FN(entt_ignore_collision)(world, ea, eb, ignore);
}
int32_t NativeDll::entt_add_force(void* world, uint32_t e, FVector3& force) {
  return NX_FN(entt_add_force)(world, e, abi(force));
}
int32_t NativeDll::entt_add_pointforce(void* world, uint32_t e, FVector3& force, FVector3& center) {
  return NX_FN(entt_add_pointforce)(world, e, abi(force), abi(center));
}
int32_t NativeDll::entt_add_impulse(void* world, uint32_t e, FVector3& force) {
  return NX_FN(entt_add_impulse)(world, e, abi(force));
}
int32_t NativeDll::entt_add_pointimpulse(void* world, uint32_t e, FVector3& force, FVector3& center) {
  return NX_FN(entt_add_pointimpulse)(world, e, abi(force), abi(center));
}
int32_t NativeDll::entt_phy_raycast(void* world, int32_t dep, FVector3& origin, FVector3& dir, PhyHitInfo& hit,
                                    int64_t& maxdist) {
  // hit is filled in place through abi. The distance limit comes last, after the output, and
  // crosses by address like the other fixed-point values.
  return NX_FN(entt_phy_raycast)(world, dep, abi(origin), abi(dir), abi(hit), &maxdist);
}
int32_t NativeDll::entt_phy_raycastall(void* world, int32_t dep, FVector3& origin, FVector3& dir,
                                       std::span<PhyHitInfo> hits, int64_t& maxdist) {
  // The whole array is reinterpreted, so the equal sizeof checked at the top is what makes the
  // library's second record fall on hits[1]. The length counts records, not bytes.
  return NX_FN(entt_phy_raycastall)(world, dep, abi(origin), abi(dir), reinterpret_cast<NxPhyHitInfo*>(hits.data()),
                                    length(hits.size(), "hit array"), &maxdist);
}
int32_t NativeDll::entt_do_phytest(void* world, uint32_t e, std::span<PhyHitInfo> hits) {
  return NX_FN(entt_do_phytest)(world, e, reinterpret_cast<NxPhyHitInfo*>(hits.data()),
                                length(hits.size(), "hit array"));
}
void* NativeDll::entt_set_phy_friction(void* world, uint32_t e, int64_t& fric) {
  return NX_FN(entt_set_phy_friction)(world, e, &fric);
}
int32_t NativeDll::ett_phy_debug(void* world, int32_t dep, void* ud, NxDebugLineCallback cb) {
  return NX_FN(ett_phy_debug)(world, dep, ud, cb);
}
int32_t NativeDll::ett_phy_debugunit(void* world, uint32_t e) { return NX_FN(ett_phy_debugunit)(world, e); }
int32_t NativeDll::entt_set_masscenter(void* world, uint32_t e, FVector3& ct) {
  return NX_FN(entt_set_masscenter)(world, e, abi(ct));
}
int32_t NativeDll::entt_phy_active(void* world, uint32_t e, int32_t isactive) {
  return NX_FN(entt_phy_active)(world, e, isactive);
}
int32_t NativeDll::entt_phy_allowsleep(void* world, uint32_t e, int32_t allow) {
  return NX_FN(entt_phy_allowsleep)(world, e, allow);
}
int32_t NativeDll::entt_enable_gravity(void* world, uint32_t e, int32_t enable) {
  return NX_FN(entt_enable_gravity)(world, e, enable);
}
int32_t NativeDll::entt_freeze_bodypos(void* world, uint32_t e, int32_t x, int32_t y, int32_t z) {
  return NX_FN(entt_freeze_bodypos)(world, e, x, y, z);
}
int32_t NativeDll::entt_set_colideroffset(void* world, uint32_t e, int32_t offsettp, int64_t& offsetv) {
  return NX_FN(entt_set_colideroffset)(world, e, offsettp, &offsetv);
}

// World navigation and obstacles.
int32_t NativeDll::entt_find_path(void* world, int32_t dep, FVector3& frompos, FVector3& topos,
                                  std::span<int64_t> path) {
  // The length counts int64_t elements, not points or bytes, so a caller has to size path by the
  // numbers it will hold.
  return NX_FN(entt_find_path)(world, dep, abi(frompos), abi(topos), path.data(), length(path.size(), "path array"));
}
// The output is the second vector and ext the third, the same order as in getNearestPos. All three
// have one type, so a swap would compile and overwrite an input.
int32_t NativeDll::entt_get_nearest_pos(void* world, int32_t dep, FVector3& v, FVector3& out, FVector3& ext) {
  return NX_FN(entt_get_nearest_pos)(world, dep, abi(v), abi(out), abi(ext));
}
int32_t NativeDll::entt_nav_raycast(void* world, int32_t dep, FVector3& frompos, FVector3& endpos, int64_t& outd) {
  return NX_FN(entt_nav_raycast)(world, dep, abi(frompos), abi(endpos), &outd);
}
uint32_t NativeDll::entt_add_obstacle(void* world, int32_t dep, FVector3& pos, int64_t& radius, int64_t& hel,
                                      int32_t updatetimes) {
  return NX_FN(entt_add_obstacle)(world, dep, abi(pos), &radius, &hel, updatetimes);
}
int32_t NativeDll::entt_remove_obstacle(void* world, int32_t dep, uint32_t id, int32_t updatetimes) {
  return NX_FN(entt_remove_obstacle)(world, dep, id, updatetimes);
}
int32_t NativeDll::entt_get_bounds(void* world, int32_t dep, FVector3& rmin, FVector3& rmax) {
  return NX_FN(entt_get_bounds)(world, dep, abi(rmin), abi(rmax));
}

// Crowd.
int32_t NativeDll::entt_add_crowd(void* world, uint32_t e, int32_t group, int64_t& maxspd, int64_t& radius,
                                  int64_t& hel, int64_t& axacc, int32_t quality) {
  // Four int64_t references stand side by side in the order maxspd, radius, hel, axacc; the
  // compiler cannot catch two of them exchanged.
  return NX_FN(entt_add_crowd)(world, e, group, &maxspd, &radius, &hel, &axacc, quality);
}
int32_t NativeDll::entt_reset_crowd(void* world, uint32_t e) { return NX_FN(entt_reset_crowd)(world, e); }
int32_t NativeDll::entt_get_crowd_state(void* world, uint32_t e) { return NX_FN(entt_get_crowd_state)(world, e); }
int32_t NativeDll::entt_get_crowd_target_state(void* world, uint32_t e) {
  return NX_FN(entt_get_crowd_target_state)(world, e);
}

// Planner.
int32_t NativeDll::entt_addaction(void* world, uint32_t e, uint32_t pe, uint64_t condiction, uint64_t effect,
                                  int32_t actionid, int32_t cost) {
  return NX_FN(entt_addaction)(world, e, pe, condiction, effect, actionid, cost);
}
// pe comes first here, while entt_addaction takes it after e. Both are uint32_t, so the order has
// to be kept by hand.
int32_t NativeDll::entt_set_actioncost(void* world, uint32_t pe, uint32_t ae, int32_t cost) {
  return NX_FN(entt_set_actioncost)(world, pe, ae, cost);
}
int32_t NativeDll::entt_set_worldstate(void* world, uint32_t e, uint64_t v) {
  return NX_FN(entt_set_worldstate)(world, e, v);
}
int32_t NativeDll::entt_setgoal(void* world, uint32_t e, uint64_t v, int32_t rmiffail, int32_t rmifsucc) {
  return NX_FN(entt_setgoal)(world, e, v, rmiffail, rmifsucc);
}
int32_t NativeDll::entt_setblacklst(void* world, uint32_t e, int32_t actionid, int32_t inblack) {
  return NX_FN(entt_setblacklst)(world, e, actionid, inblack);
}
int32_t NativeDll::entt_set_actionstate(void* world, uint32_t e, int32_t v) {
  return NX_FN(entt_set_actionstate)(world, e, v);
}

// Stand-alone navigation meshes.
void* NativeDll::build(std::span<const F64> vertis, int32_t nvert, std::span<const int32_t> tris, int32_t ntri,
                       NavBuildSetting& setting) {
  // A bad count throws before the function is looked up, so it is reported even when the library
  // cannot be loaded. The counts are in vertices and triangles, the spans in single numbers, three
  // to an item.
  checkCount(nvert, 3, vertis.size(), "vertex");
  checkCount(ntri, 3, tris.size(), "triangle");
  return NX_FN(build)(reinterpret_cast<const int64_t*>(vertis.data()), nvert, tris.data(), ntri,
                      reinterpret_cast<const NxNavBuildSetting*>(&setting));
}
void* NativeDll::buildSimple(std::span<const F64> vertis, int32_t nvert, std::span<const int32_t> tris, int32_t ntri,
                             int64_t& radius, int64_t& hel, int64_t& tilesize, int64_t& cellsize) {
  // The same limits as in build apply; here the four settings go one by one as addresses instead
  // of in a NavBuildSetting.
  checkCount(nvert, 3, vertis.size(), "vertex");
  checkCount(ntri, 3, tris.size(), "triangle");
  return NX_FN(buildSimple)(reinterpret_cast<const int64_t*>(vertis.data()), nvert, tris.data(), ntri, &radius, &hel,
                            &tilesize, &cellsize);
}
int32_t NativeDll::dump(void* mesh, std::span<uint8_t> buffer) {
  // The buffer's size goes along as its capacity in bytes, and one above 2147483647 bytes is
  // refused before the call.
  return NX_FN(dump)(mesh, buffer.data(), length(buffer.size(), "dump buffer"));
}
void* NativeDll::load(std::span<const uint8_t> blob) {
  return NX_FN(load)(blob.data(), length(blob.size(), "navigation blob"));
}
// The pointer comes in by value, so the caller's copy keeps the old address afterwards and has to
// be cleared by the caller.
int32_t NativeDll::dispose(void* mesh) { return NX_FN(dispose)(mesh); }
int32_t NativeDll::getNearestPos(void* mesh, FVector3& frompos, FVector3& out, FVector3& ext) {
  return NX_FN(getNearestPos)(mesh, abi(frompos), abi(out), abi(ext));
}
uint32_t NativeDll::doRaycast(void* mesh, FVector3& frompos, FVector3& topos, int64_t& d) {
  return NX_FN(doRaycast)(mesh, abi(frompos), abi(topos), &d);
}
int32_t NativeDll::getBounds(void* mesh, FVector3& bmin, FVector3& bmax) {
  return NX_FN(getBounds)(mesh, abi(bmin), abi(bmax));
}
int32_t NativeDll::findStraightPath(void* mesh, FVector3& frompos, FVector3& topos, std::span<int64_t> path) {
  return NX_FN(findStraightPath)(mesh, abi(frompos), abi(topos), path.data(), length(path.size(), "path array"));
}

// Q32.32 maths.
int64_t NativeDll::f_mul(int64_t& a, int64_t& b) { return NX_FN(f_mul)(&a, &b); }
// Operands and results are raw Q32.32 bits: 1.5 travels as 1.5 * 2^32 = 0x180000000, and the plain
// integer 1 would mean 2^-32. Operands are not examined here, so a zero divisor reaches the
// library as given.
int64_t NativeDll::f_div(int64_t& a, int64_t& b) { return NX_FN(f_div)(&a, &b); }
int64_t NativeDll::f_mod(int64_t& a, int64_t& b) { return NX_FN(f_mod)(&a, &b); }
int64_t NativeDll::f_sin(int64_t& a) { return NX_FN(f_sin)(&a); }
int64_t NativeDll::f_cos(int64_t& a) { return NX_FN(f_cos)(&a); }
int64_t NativeDll::f_acos(int64_t& a) { return NX_FN(f_acos)(&a); }
int64_t NativeDll::f_tan(int64_t& a) { return NX_FN(f_tan)(&a); }
int64_t NativeDll::f_atan(int64_t& a) { return NX_FN(f_atan)(&a); }
int64_t NativeDll::f_atan2(int64_t& a, int64_t& b) { return NX_FN(f_atan2)(&a, &b); }
// Like the other one-operand functions it needs an lvalue, so the result of an expression has to
// be stored in a variable first.
int64_t NativeDll::f_sqrt(int64_t& a) { return NX_FN(f_sqrt)(&a); }
int64_t NativeDll::f_pow(int64_t& a, int64_t& b) { return NX_FN(f_pow)(&a, &b); }
int64_t NativeDll::f_log(int64_t& a) { return NX_FN(f_log)(&a); }

// SQLite.
void* NativeDll::OpenSqlite(const char* path, int32_t readOnly, std::span<const uint8_t> key, int32_t keylen) {
  // keylen may be smaller than the span, in which case the library is told of the first keylen
  // bytes only. Zero passes the check; a negative length throws.
  checkCount(keylen, 1, key.size(), "key byte");
  return NX_FN(OpenSqlite)(path, readOnly, key.data(), keylen);
}
int32_t NativeDll::GetSQLConnCode(void* conn) { return NX_FN(GetSQLConnCode)(conn); }
// Connection, reader and writer are all void*, so the compiler cannot tell them apart. SQLQuery,
// SQLRead and the Read calls take the reader; NoQuery, Transication, SQLCommit and SQLRollback
// take the writer; SQLRekey, SQLUpdateHook and SQLClose take the connection.
void* NativeDll::SQLReader(void* conn) { return NX_FN(SQLReader)(conn); }
void* NativeDll::SQLWriter(void* conn) { return NX_FN(SQLWriter)(conn); }
int32_t NativeDll::SQLRekey(void* conn, std::span<const uint8_t> key, int32_t keylen) {
  checkCount(keylen, 1, key.size(), "key byte");
  return NX_FN(SQLRekey)(conn, key.data(), keylen);
}
// The statement goes with an explicit byte count, so it needs no terminating zero. The call
// returns nothing; a caller that wants a status has GetReadCode and GetReadError on the same
// reader.
void NativeDll::SQLQuery(void* reader, std::span<const uint8_t> bytes, int32_t count) {
  checkCount(count, 1, bytes.size(), "statement byte");
  NX_FN(SQLQuery)(reader, reinterpret_cast<const char*>(bytes.data()), count);
}
// Lookup is lazy, so a library without this function works for the other calls and throws the
// missing entry point error when this one is used.
int32_t NativeDll::SQLIsOneStatement(void* reader, std::span<const uint8_t> bytes, int32_t count) {
  checkCount(count, 1, bytes.size(), "statement byte");
  return NX_FN(SQLIsOneStatement)(reader, reinterpret_cast<const char*>(bytes.data()), count);
}
int32_t NativeDll::SQLRead(void* reader) { return NX_FN(SQLRead)(reader); }
double NativeDll::ReadDouble(void* reader, int32_t idx) { return NX_FN(ReadDouble)(reader, idx); }
int32_t NativeDll::ReadInt32(void* reader, int32_t idx) { return NX_FN(ReadInt32)(reader, idx); }
int64_t NativeDll::ReadInt64(void* reader, int32_t idx) { return NX_FN(ReadInt64)(reader, idx); }
// The text is copied before returning, so the result stays valid whatever is done with the reader
// next. A null from the library reads as an empty string.
std::string NativeDll::ReadText(void* reader, int32_t idx) { return copyText(NX_FN(ReadText)(reader, idx)); }
int32_t NativeDll::GetFieldCount(void* reader) { return NX_FN(GetFieldCount)(reader); }
std::string NativeDll::GetFieldName(void* reader, int32_t idx) { return copyText(NX_FN(GetFieldName)(reader, idx)); }
int32_t NativeDll::NoQuery(void* writer, std::span<const uint8_t> bytes, int32_t count) {
  checkCount(count, 1, bytes.size(), "statement byte");
  return NX_FN(NoQuery)(writer, reinterpret_cast<const char*>(bytes.data()), count);
}
// The spelling is part of the lookup: NX_FN turns it into the symbol name, so correcting it here
// alone would make the entry point missing.
int32_t NativeDll::Transication(void* writer, std::span<const uint8_t> bytes, int32_t count) {
  checkCount(count, 1, bytes.size(), "statement byte");
  return NX_FN(Transication)(writer, reinterpret_cast<const char*>(bytes.data()), count);
}
int32_t NativeDll::SQLCommit(void* writer) { return NX_FN(SQLCommit)(writer); }
void NativeDll::SQLRollback(void* writer) { NX_FN(SQLRollback)(writer); }
int32_t NativeDll::GetReadCode(void* reader) { return NX_FN(GetReadCode)(reader); }
std::string NativeDll::GetReadError(void* reader) { return copyText(NX_FN(GetReadError)(reader)); }
int32_t NativeDll::GetWriteCode(void* writer) { return NX_FN(GetWriteCode)(writer); }
std::string NativeDll::GetWriteError(void* writer) { return copyText(NX_FN(GetWriteError)(writer)); }
int32_t NativeDll::SQLClose(void* conn) { return NX_FN(SQLClose)(conn); }
// The hook is called from native code, so it must not let an exception escape, and userdata has to
// stay valid for as long as the library may call the hook.
void NativeDll::SQLUpdateHook(void* conn, NxSqlUpdateHook hook, void* userdata) {
  NX_FN(SQLUpdateHook)(conn, hook, userdata);
}

// PostgreSQL.
const char* NativeDll::CText(const std::string& text, const char* parameter) {
  // A C string ends at its first zero byte, so a three-character text of a, U+0000, b would reach
  // the library as just a. Such text is refused, with the parameter named in the error.
  if (text.find('\0') != std::string::npos)
    throw std::invalid_argument(std::string("the text ") + parameter +
                                " holds U+0000, where the native library would cut it short");
  // The pointer belongs to text: it is valid while that string lives and is not changed, so a
  // result taken from a temporary must be used within the same full expression.
  return text.c_str();
}

// This and the PostgreSQL statement calls take zero-terminated text with no length, unlike the
// SQLite ones. CText is the way to get such a pointer from a std::string.
void* NativeDll::OpenPGSQL(const char* info) { return NX_FN(OpenPGSQL)(info); }
int32_t NativeDll::GetPGCode(void* conn) { return NX_FN(GetPGCode)(conn); }
// One connection handle serves queries, reads and writes here, with no separate reader or writer.
// The call returns nothing; GetPGCode and GetPGError take the same handle.
void NativeDll::PGQuery(void* conn, const char* sql) { NX_FN(PGQuery)(conn, sql); }
int32_t NativeDll::PGRead(void* conn) { return NX_FN(PGRead)(conn); }
double NativeDll::PGReadDouble(void* conn, int32_t idx) { return NX_FN(PGReadDouble)(conn, idx); }
int32_t NativeDll::PGReadInt32(void* conn, int32_t idx) { return NX_FN(PGReadInt32)(conn, idx); }
int64_t NativeDll::PGReadInt64(void* conn, int32_t idx) { return NX_FN(PGReadInt64)(conn, idx); }
// Null again becomes an empty string, so a caller cannot tell a null result from an empty text by
// this value.
std::string NativeDll::PGReadText(void* conn, int32_t idx) { return copyText(NX_FN(PGReadText)(conn, idx)); }
int32_t NativeDll::GetPGFieldCount(void* conn) { return NX_FN(GetPGFieldCount)(conn); }
std::string NativeDll::GetPGFieldName(void* conn, int32_t idx) { return copyText(NX_FN(GetPGFieldName)(conn, idx)); }
int32_t NativeDll::PGNoQuery(void* conn, const char* sql) { return NX_FN(PGNoQuery)(conn, sql); }
int32_t NativeDll::PGTransication(void* conn, const char* sql) { return NX_FN(PGTransication)(conn, sql); }
int32_t NativeDll::PGCommit(void* conn) { return NX_FN(PGCommit)(conn); }
void NativeDll::PGRollback(void* conn) { NX_FN(PGRollback)(conn); }
std::string NativeDll::GetPGError(void* conn) { return copyText(NX_FN(GetPGError)(conn)); }
// As with SQLClose, the handle is passed by value, so forgetting the old address is left to the
// caller.
int32_t NativeDll::PGClose(void* conn) { return NX_FN(PGClose)(conn); }

}  // namespace GCore
