/*
 * Helpers for vector maths, time and number text, layers, materials, 2D circle casts, Base64 and
 * file deletion. The public functions lean on file-local ones: angles go through clampedAcosDeg,
 * times through two or padded, the parsers through parseOrZero and casts through castMask. The
 * only state kept between calls is the static hit array of scratchHits, which CastColliderAllX
 * fills and then copies into the caller's RayCastPara.
 */
#include "launcher/UExtensions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "data/messages/Messages.h"
#include "engine/Camera.h"
#include "engine/GameObject.h"
#include "engine/Material.h"
#include "engine/Renderer.h"
#include "engine/Transform.h"
#include "engine/UIRect.h"
#include "engine/ui/UIObject.h"
#include "foundation/Base64.h"
#include "foundation/FixedPoint.h"
#include "foundation/NumberHelpers.h"

namespace Client {

namespace {

constexpr float kDeg2Rad = 0.017453292f;
constexpr float kRad2Deg = 57.29578f;

// n is the product of the two vector lengths. Near zero there is no direction to measure and the
// angle is 0. The clamp is needed because rounding can push dot / n slightly past 1, where acos
// gives NaN.
float clampedAcosDeg(float dot, float n) {
    if (n < 1e-15f) return 0.0f;
    return std::acos(CoreExtensions::fclamp(dot / n, -1.0f, 1.0f)) * kRad2Deg;
}

// Items after the third are ignored.
engine::Vector3 firstThree(const std::vector<float>& v) {
    if (v.size() < 3)
        throw std::invalid_argument("a vector needs three items, the list has " + std::to_string(v.size()));
    return {v[0], v[1], v[2]};
}

// The sign is set apart before padding, so -5 becomes "-05" and 7 becomes "07"; 123 keeps its
// three digits.
std::string two(long long n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    if (digits.size() < 2) digits.insert(0, "0");
    return (n < 0 ? "-" : "") + digits;
}

// The result points into s and is valid only as long as s lives.
std::string_view trimmed(const std::string& s) {
    std::string_view v(s);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!v.empty() && blank(v.front())) v.remove_prefix(1);
    while (!v.empty() && blank(v.back())) v.remove_suffix(1);
    // std::from_chars accepts no leading plus, so one is dropped: "+5" parses as 5. "+-5" and
    // "++5" keep theirs and so end up as 0.
    if (v.size() > 1 && v.front() == '+' && v[1] != '-' && v[1] != '+') v.remove_prefix(1);
    return v;
}

template <class T>
T parseOrZero(const std::optional<std::string>& val) {
    if (!val) return 0;
    std::string_view v = trimmed(*val);
    if (v.empty()) return 0;
    T out{};
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    // The whole text must be a number in range: "12a" gives 0, and so does "3000000000" read as
    // int32_t.
    if (ec != std::errc() || end != v.data() + v.size()) return 0;
    // std::from_chars also reads "inf" and "nan", which count as unusable here.
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(out)) return 0;
    return out;
}

}  // namespace

engine::Vector3 UExtensions::ToUV3(const GCore::FVector3& v) {
    return {CoreExtensions::ToFloat(v.X), CoreExtensions::ToFloat(v.Y), CoreExtensions::ToFloat(v.Z)};
}

GCore::FVector3 UExtensions::ToFV3(const engine::Vector3& v) { return GCore::FVector3(v.x, v.y, v.z); }

engine::Vector3 UExtensions::getVal(const std::vector<float>& v) { return firstThree(v); }
engine::Vector3 UExtensions::toVector3(const std::vector<float>& lst) { return firstThree(lst); }

void UExtensions::setVal(std::vector<float>& v, const engine::Vector3& ve) {
    // Clearing first leaves exactly three items, whatever the list held before.
    v.clear();
    v.push_back(ve.x);
    v.push_back(ve.y);
    v.push_back(ve.z);
}

std::vector<float> UExtensions::toFlot3(const engine::Vector3& v) { return {v.x, v.y, v.z}; }
engine::Vector3 UExtensions::setXZVal(const engine::Vector3& v, float x, float z) { return {x, v.y, z}; }
engine::Vector3 UExtensions::setXYVal(const engine::Vector3& v, float x, float y) { return {x, y, v.z}; }
engine::Vector3 UExtensions::setYval(const engine::Vector3& v, float y) { return {v.x, y, v.z}; }
engine::Vector3 UExtensions::setXval(const engine::Vector3& v, float x) { return {x, v.y, v.z}; }

float UExtensions::xzDist(const engine::Vector3& from, const engine::Vector3& to) {
    const float dx = from.x - to.x, dz = from.z - to.z;
    return std::sqrt(dx * dx + dz * dz);
}

float UExtensions::xzAngle(const engine::Vector3& from, const engine::Vector3& to) {
    // from.y stands in for the height of both vectors, and to.y is not read. For from (1,1,0) and
    // to (0,0,1), the dot product is 1 and n is 2, which gives 60 degrees.
    const float y2 = from.y * from.y;
    const float n = std::sqrt((from.x * from.x + y2 + from.z * from.z) * (to.x * to.x + y2 + to.z * to.z));
    return clampedAcosDeg(from.x * to.x + y2 + from.z * to.z, n);
}

engine::Vector3 UExtensions::xzPointTo(const engine::Vector3& from, const engine::Vector3& to) {
    const float dx = to.x - from.x, dz = to.z - from.z;
    const float len = std::sqrt(dx * dx + dz * dz);
    // Points closer than this in the xz plane have no usable direction, and dividing by len could
    // blow up; they get a default vector.
    if (len > 1e-5f) return {dx / len, 0.0f, dz / len};
    return {};
}

float UExtensions::DirAngle(const engine::Vector2& from, const engine::Vector2& to) {
    const float n = std::sqrt(from.sqrMagnitude() * to.sqrMagnitude());
    const float b = clampedAcosDeg(engine::Vector2::Dot(from, to), n);
    // Measures clockwise with y up, from 0 to 360. From (0,1) to (1,0) the cross product is -1 and
    // the result 90; to (-1,0) it is 1, so 90 becomes 270.
    return from.x * to.y - from.y * to.x > 0 ? 360.0f - b : b;
}

engine::Vector2 UExtensions::rotDir(const engine::Vector2& dir, float angle) {
    const float a = angle * kDeg2Rad;
    // A positive angle turns counterclockwise: (1,0) by 90 degrees gives about (0,1).
    return {dir.x * std::cos(a) - dir.y * std::sin(a), dir.x * std::sin(a) + dir.y * std::cos(a)};
}

engine::Vector3 UExtensions::rotDir3DByAxisy(const engine::Vector3& dir3, float angle) {
    const float a = angle * kDeg2Rad;
    // The height is dropped, not kept: (1,5,0) by 90 degrees gives about (0,0,1).
    return {dir3.x * std::cos(a) - dir3.z * std::sin(a), 0.0f, dir3.x * std::sin(a) + dir3.z * std::cos(a)};
}

// The tolerance is absolute. From 128 upwards neighbouring floats lie further apart than this, so
// there only identical values match.
bool UExtensions::equal(float a, float b) { return std::fabs(a - b) <= 1e-5f; }

float UExtensions::clamp(float v, float from, float to) { return CoreExtensions::fclamp(v, from, to); }

namespace {

// One tick is 100 nanoseconds, the unit in which Desc and Desc_Limit_H read TimeSpan::count().
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerMinute = kTicksPerSecond * 60;
constexpr int64_t kTicksPerHour = kTicksPerMinute * 60;
constexpr int64_t kTicksPerDay = kTicksPerHour * 24;

std::string padded(uint64_t n, std::size_t width) {
    std::string digits = std::to_string(n);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

}  // namespace

std::string UExtensions::Desc(TimeSpan ts) {
    const int64_t ticks = ts.count();
    // Unsigned so the most negative duration has a magnitude too.
    const uint64_t mag = ticks < 0 ? uint64_t(0) - static_cast<uint64_t>(ticks) : static_cast<uint64_t>(ticks);
    std::string text = ticks < 0 ? "-" : "";
    const uint64_t days = mag / kTicksPerDay;
    if (days > 0) text += std::to_string(days) + ".";
    text += padded(mag / kTicksPerHour % 24, 2) + ":" + padded(mag / kTicksPerMinute % 60, 2) + ":" +
            padded(mag / kTicksPerSecond % 60, 2);
    if (const uint64_t fraction = mag % kTicksPerSecond; fraction != 0) text += "." + padded(fraction, 7);
    // Eight characters are just hh:mm:ss, so the fraction of a time under a day falls away. A day
    // count or a minus sign takes its places out of the same eight.
    return text.substr(0, 8);
}

std::string UExtensions::Desc_Limit_H(TimeSpan ts) {
    const int64_t ticks = ts.count();
    // Whole days are folded into the hours: one day and two hours give 1 * 24 + 2, shown as
    // "26:00:00".
    const int64_t hours = ticks / kTicksPerDay * 24 + ticks / kTicksPerHour % 24;
    return two(hours) + ":" + two(ticks / kTicksPerMinute % 60) + ":" + two(ticks / kTicksPerSecond % 60);
}

// Minutes do not roll over into hours: 3725 seconds give "62:05", where Desc_Hour_Miun_Sec gives
// "01:02:05".
std::string UExtensions::Desc_Minu_Sec(int sec) { return two(sec / 60) + ":" + two(sec % 60); }

std::string UExtensions::Desc_Hour_Miun_Sec(int sec) {
    return two(sec / 3600) + ":" + two((sec % 3600) / 60) + ":" + two(sec % 3600 % 60);
}

void UExtensions::setLayer(engine::GameObject& go, int layer, bool withchildern) {
    go.setLayer(layer);
    if (!withchildern) return;
    for (auto& child : go.children()) setLayer(*child, layer, true);
}

void UExtensions::setStatic(engine::GameObject& obj, bool isst) {
    obj.setStatic(isst);
    // Always reaches all descendants, whereas setLayer does so only on request.
    for (auto& child : obj.children()) setStatic(*child, isst);
}

void UExtensions::pdSetPosition(engine::Transform& tf, const engine::Vector3& pos) { tf.setPosition(pos); }

void UExtensions::pdSetParent(engine::Transform& tf, engine::Transform* t) { tf.setParent(t, true); }

namespace {

int castMask(int layer) {
    if (layer == -1) return engine::Physics2D::kDefaultCastLayers;
    // Turns a layer number into a mask with one bit, so layer 3 gives 8. Masking with 31 keeps the
    // shift within the width of the type, as a larger shift would be undefined.
    return static_cast<int>(1u << (static_cast<unsigned>(layer) & 31u));
}

std::array<engine::RaycastHit2D, 2>& scratchHits() {
    // Shared by all calls, so hits must be copied out before the next cast. Its length matches the
    // two sets of hit fields in RayCastPara.
    static std::array<engine::RaycastHit2D, 2> hits;
    return hits;
}

}  // namespace

void UExtensions::addMaterial(engine::Renderer& rd, const std::shared_ptr<engine::Material>& mat) {
    std::vector<std::shared_ptr<engine::Material>> list = rd.sharedMaterials();
    // Compares pointers, not names, so another material of the same name is still added.
    if (std::find(list.begin(), list.end(), mat) == list.end()) list.push_back(mat);
    rd.setSharedMaterials(std::move(list));
}

void UExtensions::removeMaterial(engine::Renderer& rd, const engine::Material& mat) {
    std::vector<std::shared_ptr<engine::Material>> list = rd.sharedMaterials();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it && (*it)->name().find(mat.name()) != std::string::npos) {
            list.erase(it);
            rd.setSharedMaterials(std::move(list));
            return;
        }
}

engine::Vector2 UExtensions::centerPos(const engine::ui::UIObject& obj) {
    return {obj.x() + obj.width() * 0.5f, obj.y() + obj.height() * 0.5f};
}

void UExtensions::setPosByCenter(engine::ui::UIObject& obj, const engine::Vector2& pos) {
    // The inverse of centerPos: a 40 by 20 object centred on (100,50) is placed at (80,40).
    obj.setXY(pos.x - obj.width() * 0.5f, pos.y - obj.height() * 0.5f);
}

engine::Vector2 UExtensions::centerPos(const engine::UIRect& obj) {
    return {obj.x + obj.width * 0.5f, obj.y + obj.height * 0.5f};
}

void UExtensions::setPosByCenter(engine::UIRect& obj, const engine::Vector2& pos) {
    obj.setXY(pos.x - obj.width * 0.5f, pos.y - obj.height * 0.5f);
}

bool UExtensions::IsInView(const engine::Camera& cam, const engine::Vector3& worldpos) {
    const engine::Vector3 v = cam.worldToViewportPoint(worldpos);
    // The borders are excluded: a point at exactly 0 or 1 on either axis is not in view.
    return v.x > 0 && v.x < 1 && v.y > 0 && v.y < 1;
}

engine::RaycastHit2D UExtensions::CastCollider(const engine::Vector3& pos, float radius, const engine::Vector2& dir,
                                               int layer, float dist) {
    return engine::Physics2D::circleCast({pos.x, pos.y}, radius, dir, dist, castMask(layer));
}

int UExtensions::CastColliderAllX(RayCastPara& para, const engine::Vector3& pos, float radius,
                                  const engine::Vector2& dir, int layer, float dist) {
    auto& hits = scratchHits();
    const int n = engine::Physics2D::circleCastNonAlloc({pos.x, pos.y}, radius, dir, hits, dist, castMask(layer));
    if (n > 0) {
        para.normal = hits[0].normal;
        para.point = hits[0].point;
        para.transform = hits[0].transform;
    }
    if (n > 1) {
        para.normal1 = hits[1].normal;
        para.point1 = hits[1].point;
        para.transform1 = hits[1].transform;
    }
    // The count tells the caller which hit fields are fresh: with 1, the second set is left from
    // earlier use.
    return n;
}

std::vector<engine::RaycastHit2D> UExtensions::NewCasts(int num) {
    // Checked before the cast, which would turn a negative number into a huge size.
    if (num < 0) throw std::invalid_argument("a hit array cannot have a negative size");
    return std::vector<engine::RaycastHit2D>(static_cast<std::size_t>(num));
}

// Takes Base64 text, not the characters' own bytes: "AQI=" gives the bytes 1 and 2.
std::vector<uint8_t> UExtensions::String2Bytes(const std::string& str) { return Base64::Decode(str); }

std::string UExtensions::Bytes2String(const std::vector<uint8_t>& bytes) { return Base64::Encode(bytes); }

void UExtensions::delFiles(const std::string& di, bool withchildren) {
    namespace fs = std::filesystem;
    // Subdirectories are collected first and visited after the loop, so this directory's iterator
    // is closed before the descent. The directories themselves stay, even when emptied.
    std::vector<fs::path> subdirs;
    for (const fs::directory_entry& e : fs::directory_iterator(di)) {
        // is_directory follows links, so the symlink test is what keeps the recursion inside the
        // tree.
        if (e.is_directory() && !e.is_symlink()) {
            subdirs.push_back(e.path());
            continue;
        }
        if (e.is_directory()) continue;  // a link to a directory is left alone
        // Removing a link to a file deletes the link and not its target. A failure here throws and
        // leaves the remaining files in place.
        fs::remove(e.path());
    }
    if (withchildren)
        for (const fs::path& d : subdirs) delFiles(d.string(), true);
}

int32_t UExtensions::GetAttr(const UnitConfig& cf, int32_t aid) {
    auto it = cf.attributes().find(aid);
    // A missing attribute reads as 0, which callers cannot tell from a stored 0.
    return it == cf.attributes().end() ? 0 : it->second;
}

int32_t UExtensions::intSafe(const std::optional<std::string>& val) { return parseOrZero<int32_t>(val); }
int64_t UExtensions::longSafe(const std::optional<std::string>& val) { return parseOrZero<int64_t>(val); }
float UExtensions::floatSafe(const std::optional<std::string>& val) { return parseOrZero<float>(val); }
double UExtensions::doubleSafe(const std::optional<std::string>& val) { return parseOrZero<double>(val); }

}  // namespace Client
