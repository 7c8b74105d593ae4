// Single-precision vector, rotation and matrix maths of the engine layer.
//
// Conventions (every part of the engine layer uses them):
// - Left-handed axes: +x right, +y up, +z forward. A positive angle about an axis turns
//   clockwise when seen from the axis' positive end looking toward the origin: +90 degrees
//   about +y takes +z (forward) to +x (right), about +x takes +y to +z, about +z takes +x
//   to +y.
// - Angles in degrees at the interface, radians only inside.
// - Euler angles (x, y, z) are applied about the fixed axes in the order z, then x, then y:
//   q = AngleAxis(y, up) * AngleAxis(x, right) * AngleAxis(z, forward).
// - Quaternions are (x, y, z, w) with w the scalar part; q1 * q2 rotates by q2 first, then q1.
// - Matrices are column-vector style: p' = M * p; element m(row, col).
// All functions are pure and thread-safe; nothing throws except where noted.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace engine {

inline constexpr float kDeg2Rad = 0.017453292f;
inline constexpr float kRad2Deg = 57.29578f;
inline constexpr float kEpsilon = 1e-5f;

struct Vector2 {
    float x = 0, y = 0;
    constexpr Vector2() = default;
    constexpr Vector2(float ax, float ay) : x(ax), y(ay) {}
    constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator-() const { return {-x, -y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
    constexpr bool operator==(const Vector2&) const = default;

    static constexpr Vector2 zero() { return {0, 0}; }
    static constexpr Vector2 one() { return {1, 1}; }
    static constexpr Vector2 up() { return {0, 1}; }
    static constexpr Vector2 right() { return {1, 0}; }
    // t clamped to [0, 1].
    static Vector2 Lerp(Vector2 a, Vector2 b, float t);
    static float Distance(Vector2 a, Vector2 b) { return (a - b).magnitude(); }
    static constexpr float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
    float magnitude() const { return std::sqrt(x * x + y * y); }
    constexpr float sqrMagnitude() const { return x * x + y * y; }
    // Unit vector, or zero when the length is at most kEpsilon.
    Vector2 normalized() const;
    // "(x, y)", each number in its shortest round-trip form.
    std::string toString() const;
};

struct Vector3 {
    float x = 0, y = 0, z = 0;
    constexpr Vector3() = default;
    constexpr Vector3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    constexpr Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vector3& operator+=(Vector3 o) { x += o.x; y += o.y; z += o.z; return *this; }
    constexpr bool operator==(const Vector3&) const = default;

    static constexpr Vector3 zero() { return {0, 0, 0}; }
    static constexpr Vector3 one() { return {1, 1, 1}; }
    static constexpr Vector3 up() { return {0, 1, 0}; }
    static constexpr Vector3 right() { return {1, 0, 0}; }
    static constexpr Vector3 forward() { return {0, 0, 1}; }
    static constexpr Vector3 down() { return {0, -1, 0}; }
    static constexpr Vector3 left() { return {-1, 0, 0}; }
    static constexpr Vector3 back() { return {0, 0, -1}; }

    static constexpr float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // Cross product with the usual component formula; in these left-handed axes
    // Cross(right, up) = forward.
    static constexpr Vector3 Cross(Vector3 a, Vector3 b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static constexpr Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    // t clamped to [0, 1]; LerpUnclamped extrapolates.
    static Vector3 Lerp(Vector3 a, Vector3 b, float t);
    static constexpr Vector3 LerpUnclamped(Vector3 a, Vector3 b, float t) { return a + (b - a) * t; }
    // Moves from `current` toward `target` by at most `maxDelta`, never past it.
    static Vector3 MoveTowards(Vector3 current, Vector3 target, float maxDelta);
    static Vector3 ClampMagnitude(Vector3 v, float maxLength);
    static constexpr Vector3 Min(Vector3 a, Vector3 b) {
        return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
    }
    static constexpr Vector3 Max(Vector3 a, Vector3 b) {
        return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
    }
    // Projection of `v` onto `onNormal`; zero for a near-zero normal.
    static Vector3 Project(Vector3 v, Vector3 onNormal);
    static float Distance(Vector3 a, Vector3 b) { return (a - b).magnitude(); }
    // Angle between the two directions in degrees [0..180]; 0 when either is near zero.
    static float Angle(Vector3 a, Vector3 b);
    float magnitude() const { return std::sqrt(x * x + y * y + z * z); }
    constexpr float sqrMagnitude() const { return x * x + y * y + z * z; }
    Vector3 normalized() const;
    // "(x, y, z)", each number in its shortest round-trip form.
    std::string toString() const;
    // Makes normal unit length and tangent a unit vector perpendicular to it in their
    // common plane. A normal of length at most kEpsilon becomes forward; a tangent that is
    // then (nearly) zero or parallel to the normal becomes a fixed unit vector perpendicular
    // to it.
    static void OrthoNormalize(Vector3& normal, Vector3& tangent);
};

struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
    constexpr Vector4() = default;
    constexpr Vector4(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    constexpr Vector4 operator+(Vector4 o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    constexpr Vector4 operator-(Vector4 o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    constexpr Vector4 operator-() const { return {-x, -y, -z, -w}; }
    constexpr Vector4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr Vector4 operator/(float s) const { return {x / s, y / s, z / s, w / s}; }
    constexpr bool operator==(const Vector4&) const = default;

    static constexpr Vector4 zero() { return {0, 0, 0, 0}; }
    static constexpr Vector4 one() { return {1, 1, 1, 1}; }
    static constexpr float Dot(Vector4 a, Vector4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    // t clamped to [0, 1].
    static Vector4 Lerp(Vector4 a, Vector4 b, float t);
    static float Distance(Vector4 a, Vector4 b) { return (a - b).magnitude(); }
    float magnitude() const { return std::sqrt(x * x + y * y + z * z + w * w); }
    constexpr float sqrMagnitude() const { return x * x + y * y + z * z + w * w; }
    // Unit vector, or zero when the length is at most kEpsilon.
    Vector4 normalized() const;
    std::string toString() const;
};

struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;
    constexpr Quaternion() = default;
    constexpr Quaternion(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    constexpr bool operator==(const Quaternion&) const = default;

    static constexpr Quaternion identity() { return {0, 0, 0, 1}; }
    // Rotation of `degrees` about `axis` (any length but zero; a zero axis gives identity).
    static Quaternion AngleAxis(float degrees, Vector3 axis);
    // Rotation from Euler angles in degrees, order z, x, y (see the file header).
    static Quaternion Euler(float xDeg, float yDeg, float zDeg);
    static Quaternion Euler(Vector3 deg) { return Euler(deg.x, deg.y, deg.z); }
    // Rotation whose forward (+z) is `forward` and whose up is as close to `up` as possible.
    // A zero forward gives identity.
    static Quaternion LookRotation(Vector3 forward, Vector3 up = Vector3::up());
    static Quaternion Inverse(Quaternion q);
    static float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    // Smallest angle in degrees between the two rotations.
    static float Angle(Quaternion a, Quaternion b);
    // Spherical interpolation along the shorter arc; t clamped to [0, 1].
    static Quaternion Slerp(Quaternion a, Quaternion b, float t);

    Quaternion normalized() const;
    // Euler angles in degrees, each in [0, 360), that Euler() turns back into this rotation.
    Vector3 eulerAngles() const;

    Quaternion operator*(Quaternion o) const;
    Vector3 operator*(Vector3 v) const;
    std::string toString() const;
};

struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    constexpr bool operator==(const Color&) const = default;
    constexpr Color operator+(Color o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    constexpr Color operator-(Color o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
    constexpr Color operator*(Color o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
    constexpr Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color green() { return {0, 1, 0, 1}; }
    static constexpr Color blue() { return {0, 0, 1, 1}; }
    static constexpr Color yellow() { return {1, 0.92156863f, 0.015686275f, 1}; }
    static constexpr Color cyan() { return {0, 1, 1, 1}; }
    static constexpr Color magenta() { return {1, 0, 1, 1}; }
    static constexpr Color gray() { return {0.5f, 0.5f, 0.5f, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    // Component-wise, t clamped to [0, 1].
    static Color Lerp(Color a, Color b, float t);
    // "RGBA(r, g, b, a)".
    std::string toString() const;
};

// Axis-aligned rectangle: position of the min corner, width and height.
struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    constexpr bool operator==(const Rect&) const = default;
    constexpr bool Contains(Vector2 p) const {
        return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
    }
};

struct Ray {
    Vector3 origin;
    Vector3 direction;  // unit length
    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

struct Matrix4x4 {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static Matrix4x4 identity() { return {}; }
    static Matrix4x4 TRS(Vector3 t, Quaternion r, Vector3 s);
    // Left-handed perspective projection looking along +z. Clip space: x, y, z in [-w, w]
    // with z = -w at the near plane and +w at the far one. Throws std::invalid_argument for
    // a field of view outside (0, 180), a non-positive aspect or near >= far.
    static Matrix4x4 Perspective(float fovYDeg, float aspect, float zNear, float zFar);
    // Left-handed orthographic projection of the box [l, r] x [b, t] x [n, f].
    static Matrix4x4 Ortho(float l, float r, float b, float t, float n, float f);

    Matrix4x4 operator*(const Matrix4x4& o) const;
    Vector4 operator*(Vector4 v) const;
    Vector3 MultiplyPoint(Vector3 p) const;       // with the perspective divide
    Vector3 MultiplyPoint3x4(Vector3 p) const;    // affine part only
    Vector3 MultiplyVector(Vector3 v) const;      // rotation and scale only
    // Inverse by cofactors; throws std::runtime_error when the matrix is singular.
    Matrix4x4 inverse() const;
};

namespace Mathf {
inline float Clamp(float v, float a, float b) {
    float lo = a < b ? a : b, hi = a < b ? b : a;
    return v < lo ? lo : (v > hi ? hi : v);
}
inline float Clamp01(float v) { return Clamp(v, 0.f, 1.f); }
inline bool Approximately(float a, float b) { return std::fabs(a - b) <= kEpsilon; }
}  // namespace Mathf

}  // namespace engine
