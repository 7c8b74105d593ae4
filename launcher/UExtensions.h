// UExtensions: small helpers over the engine's vectors and plain values that the host and
// the scripts call by name. This part holds the vector conversions and setters, the plane
// geometry (XZ plane and 2D, single precision, angles in degrees), the second-count clock
// texts and the number parsers that give 0 instead of failing.
//
// getVal/toVector3 throw std::invalid_argument for a list of fewer than three items.
// The ...Safe parsers accept the number's text with surrounding blanks and a leading sign;
// an absent value, an empty text, trailing characters, a fraction given to an integer
// parser and a value outside the type's range all give 0.
// Clock texts: every number at least two digits, zero-padded, a minus sign before the
// digits of a negative number ("00:-05").
// String2Bytes throws std::invalid_argument for a text that is not strict Base64.
// delFiles deletes files only (directories stay), never follows a linked directory, and
// stops at the first file it cannot delete with that error (std::filesystem_error); the
// files deleted before it stay deleted.
// Circle casts start at pos's x and y; layer -1 means the engine's default cast layers,
// any other value only the layer (layer modulo 32). CastColliderAllX reuses one scratch
// array of two records and allocates nothing. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/world/FVector3.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Math.h"
#include "engine/Transform.h"
#include "engine/Physics2D.h"
#include "launcher/RayCastPara.h"

class UnitConfig;

namespace engine {
class Camera;
class GameObject;
class Material;
class Renderer;
class Transform;
class UIRect;
namespace ui {
class UIObject;
}
}  // namespace engine

namespace Client {

// A duration counted in ticks of 100 nanoseconds.
using TimeSpan = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;

class UExtensions {
public:
    // Copy of the seed's object at the seed's world position and rotation, given the seed's
    // parent (world position kept); returns the copy's component of the seed's type.
    template <class T>
    static T* cloneMono(const T& seed) {
        const engine::Transform& st = seed.transform();
        auto copy = engine::Engine::current().instantiate(seed.gameObject(), st.position(), st.rotation());
        T* out = copy->template getComponent<T>();
        copy->transform().setParent(st.parent(), true);
        return out;
    }

    static engine::Vector3 ToUV3(const GCore::FVector3& v);
    static GCore::FVector3 ToFV3(const engine::Vector3& v);
    static engine::Vector3 getVal(const std::vector<float>& v);
    static engine::Vector3 toVector3(const std::vector<float>& lst);
    static void setVal(std::vector<float>& v, const engine::Vector3& ve);
    static std::vector<float> toFlot3(const engine::Vector3& v);
    static engine::Vector3 setXZVal(const engine::Vector3& v, float x, float z);
    static engine::Vector3 setXYVal(const engine::Vector3& v, float x, float y);
    static engine::Vector3 setYval(const engine::Vector3& v, float y);
    static engine::Vector3 setXval(const engine::Vector3& v, float x);

    static float xzDist(const engine::Vector3& from, const engine::Vector3& to);
    static float xzAngle(const engine::Vector3& from, const engine::Vector3& to);
    static engine::Vector3 xzPointTo(const engine::Vector3& from, const engine::Vector3& to);
    static float DirAngle(const engine::Vector2& from, const engine::Vector2& to);
    static engine::Vector2 rotDir(const engine::Vector2& dir, float angle);
    static engine::Vector3 rotDir3DByAxisy(const engine::Vector3& dir3, float angle);
    static bool equal(float a, float b);
    static float clamp(float v, float from, float to);

    // The first eight characters of the duration's standard text ([-][d.]hh:mm:ss[.fffffff]).
    static std::string Desc(TimeSpan ts);
    // (days x 24 + hours):minutes:seconds; the hours are not limited.
    static std::string Desc_Limit_H(TimeSpan ts);
    static std::string Desc_Minu_Sec(int sec);
    static std::string Desc_Hour_Miun_Sec(int sec);

    static void setLayer(engine::GameObject& go, int layer, bool withchildern);
    static void setStatic(engine::GameObject& obj, bool isst);
    static void pdSetPosition(engine::Transform& tf, const engine::Vector3& pos);
    // Keeps tf's world position; a null t detaches tf.
    static void pdSetParent(engine::Transform& tf, engine::Transform* t);

    // Appends mat unless the renderer already holds it; the list is set back either way.
    static void addMaterial(engine::Renderer& rd, const std::shared_ptr<engine::Material>& mat);
    // Removes the first material whose name contains mat's name; no match changes nothing.
    static void removeMaterial(engine::Renderer& rd, const engine::Material& mat);
    // Centre of a UI object, and placing one by its centre (one combined position set), for
    // the UI toolkit's objects and the engine's UI rectangles alike.
    static engine::Vector2 centerPos(const engine::ui::UIObject& obj);
    static void setPosByCenter(engine::ui::UIObject& obj, const engine::Vector2& pos);
    static engine::Vector2 centerPos(const engine::UIRect& obj);
    static void setPosByCenter(engine::UIRect& obj, const engine::Vector2& pos);
    // Both viewport coordinates strictly inside 0..1; depth is not tested.
    static bool IsInView(const engine::Camera& cam, const engine::Vector3& worldpos);

    static engine::RaycastHit2D CastCollider(const engine::Vector3& pos, float radius, const engine::Vector2& dir,
                                             int layer, float dist);
    static int CastColliderAllX(RayCastPara& para, const engine::Vector3& pos, float radius,
                                const engine::Vector2& dir, int layer, float dist);
    static std::vector<engine::RaycastHit2D> NewCasts(int num);

    static std::vector<uint8_t> String2Bytes(const std::string& str);
    static std::string Bytes2String(const std::vector<uint8_t>& bytes);
    static void delFiles(const std::string& di, bool withchildren);
    // The unit's attribute aid, or 0 when its map has no such key.
    static int32_t GetAttr(const UnitConfig& cf, int32_t aid);

    static int32_t intSafe(const std::optional<std::string>& val);
    static int64_t longSafe(const std::optional<std::string>& val);
    static float floatSafe(const std::optional<std::string>& val);
    static double doubleSafe(const std::optional<std::string>& val);
};

class Defines {
public:
    static std::vector<int32_t> IntList() { return {}; }
};

}  // namespace Client
