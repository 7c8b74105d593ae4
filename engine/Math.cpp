/*
 * Implements the longer vector, quaternion and matrix operations, all without shared state.
 * Rotations built from angles, directions or blends are quaternions, which TRS combines with
 * translation and scale into a matrix. Degenerate input mostly gets a fixed answer: short vectors
 * normalise to zero and near-zero quaternions to identity, and the rotation builders test for that
 * zero. The projection builders and the matrix inverse throw instead.
 */
#include "engine/Math.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace engine {
namespace {

std::string Number(float v) {
    char buf[32];
    // Without a precision argument to_chars writes the shortest text that reads back as the same
    // float, whatever the locale: 1.0f gives 1. That fits easily in 32 characters, so the error
    // code is not checked.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string Tuple(std::initializer_list<float> values, const char* prefix = "") {
    std::string out = std::string(prefix) + "(";
    bool first = true;
    for (float v : values) {
        if (!first) out += ", ";
        out += Number(v);
        first = false;
    }
    return out + ")";
}

}  // namespace

std::string Vector2::toString() const { return Tuple({x, y}); }
std::string Vector3::toString() const { return Tuple({x, y, z}); }
std::string Vector4::toString() const { return Tuple({x, y, z, w}); }
std::string Quaternion::toString() const { return Tuple({x, y, z, w}); }
std::string Color::toString() const { return Tuple({r, g, b, a}, "RGBA"); }

Vector2 Vector2::normalized() const {
    float len = magnitude();
    return len > kEpsilon ? *this / len : Vector2{};
}

// AngleAxis and LookRotation recognise an unusable direction by the exact zero returned here, so
// that result must stay zero.
Vector3 Vector3::normalized() const {
    float len = magnitude();
    return len > kEpsilon ? *this / len : Vector3{};
}

Vector3 Vector3::Lerp(Vector3 a, Vector3 b, float t) {
    t = Mathf::Clamp01(t);
    return a + (b - a) * t;
}

Vector3 Vector3::MoveTowards(Vector3 current, Vector3 target, float maxDelta) {
    Vector3 d = target - current;
    float len = d.magnitude();
    // The second test matters when maxDelta is negative: at zero distance the first one fails, and
    // the division below would be by zero. Otherwise a negative maxDelta moves away from the
    // target.
    if (len <= maxDelta || len < 1e-15f) return target;
    return current + d / len * maxDelta;
}

Vector3 Vector3::ClampMagnitude(Vector3 v, float maxLength) {
    float sq = v.sqrMagnitude();
    // Comparing squares spares the root for short vectors, and a zero vector leaves here before
    // the division. For (3, 4, 0) and a maximum of 2.5, 25 exceeds 6.25 and the result is (1.5, 2,
    // 0).
    if (sq <= maxLength * maxLength) return v;
    return v / std::sqrt(sq) * maxLength;
}

Vector3 Vector3::Project(Vector3 v, Vector3 onNormal) {
    float sq = onNormal.sqrMagnitude();
    if (sq < kEpsilon * kEpsilon) return {};
    // Dividing by the squared length lets onNormal have a length other than 1: (2, 3, 0) onto (4,
    // 0, 0) gives 8 / 16 = 0.5, so (2, 0, 0).
    return onNormal * (Dot(v, onNormal) / sq);
}

Vector2 Vector2::Lerp(Vector2 a, Vector2 b, float t) {
    t = Mathf::Clamp01(t);
    return a + (b - a) * t;
}

Vector4 Vector4::Lerp(Vector4 a, Vector4 b, float t) {
    t = Mathf::Clamp01(t);
    return a + (b - a) * t;
}

Vector4 Vector4::normalized() const {
    float len = magnitude();
    return len > kEpsilon ? *this / len : Vector4{};
}

Color Color::Lerp(Color a, Color b, float t) {
    t = Mathf::Clamp01(t);
    return a + (b - a) * t;
}

float Vector3::Angle(Vector3 a, Vector3 b) {
    float denom = std::sqrt(a.sqrMagnitude() * b.sqrMagnitude());
    if (denom < 1e-15f) return 0;
    // Rounding can push the cosine of parallel vectors just past 1, where acos returns NaN.
    float d = Mathf::Clamp(Dot(a, b) / denom, -1.f, 1.f);
    return std::acos(d) * kRad2Deg;
}

Quaternion Quaternion::AngleAxis(float degrees, Vector3 axis) {
    Vector3 n = axis.normalized();
    if (n.sqrMagnitude() == 0) return identity();
    // A quaternion holds half the turn: 90 degrees about up gives about (0, 0.7071, 0, 0.7071).
    float half = degrees * kDeg2Rad * 0.5f;
    float s = std::sin(half);
    return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
    // eulerAngles reads its angles from matrix entries that follow from this order, so the two
    // must change together.
    return AngleAxis(yDeg, Vector3::up()) * AngleAxis(xDeg, Vector3::right()) *
           AngleAxis(zDeg, Vector3::forward());
}

namespace {

// Quaternion of the rotation matrix with the given orthonormal columns.
Quaternion fromBasis(Vector3 c0, Vector3 c1, Vector3 c2) {
    float m00 = c0.x, m10 = c0.y, m20 = c0.z;
    float m01 = c1.x, m11 = c1.y, m21 = c1.z;
    float m02 = c2.x, m12 = c2.y, m22 = c2.z;
    float trace = m00 + m11 + m22;
    Quaternion q;
    // Each branch divides by s, four times the component it solves first, and the tests pick one
    // that is not near zero. A half turn about y has trace -1 and w = 0, so the m11 branch runs: s
    // = 4 and the result is (0, 1, 0, 0).
    if (trace > 0) {
        float s = std::sqrt(trace + 1.f) * 2.f;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.f + m00 - m11 - m22) * 2.f;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1.f + m11 - m00 - m22) * 2.f;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = std::sqrt(1.f + m22 - m00 - m11) * 2.f;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.normalized();
}

}  // namespace

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
    Vector3 f = forward.normalized();
    if (f.sqrMagnitude() == 0) return identity();
    Vector3 r = Vector3::Cross(up, f).normalized();
    // An exact comparison is enough because normalized() returns exact zero for a short cross
    // product.
    if (r.sqrMagnitude() == 0) {
        // forward is parallel to up: any right perpendicular to forward will do.
        r = Vector3::Cross(std::fabs(f.x) < 0.9f ? Vector3::right() : Vector3::forward(), f);
        // The first cross product is perpendicular to both f and the helper axis; this second one
        // brings r back as close to the helper as f allows. With f = up, the helper is right and r
        // comes out as right.
        r = Vector3::Cross(f, r).normalized();
        if (r.sqrMagnitude() == 0) r = Vector3::right();
    }
    // f and r are perpendicular unit vectors, so u has unit length without normalising. Swapping
    // the operands would point it down.
    Vector3 u = Vector3::Cross(f, r);
    return fromBasis(r, u, f);
}

Quaternion Quaternion::Inverse(Quaternion q) {
    float n = Dot(q, q);
    if (n < 1e-20f) return identity();
    // Dividing the conjugate by the squared length makes this a true inverse for non-unit
    // quaternions too.
    return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

float Quaternion::Angle(Quaternion a, Quaternion b) {
    // q and -q are the same rotation, so the sign of the dot product is dropped. The dot is the
    // cosine of half the angle, hence the doubling below.
    float d = std::fabs(Dot(a.normalized(), b.normalized()));
    d = std::min(d, 1.f);
    return 2.f * std::acos(d) * kRad2Deg;
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) {
    t = Mathf::Clamp01(t);
    a = a.normalized();
    b = b.normalized();
    float d = Dot(a, b);
    // Negating b keeps its rotation but puts it on the same side as a, which selects the shorter
    // arc.
    if (d < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    // Near d = 1 the sine below approaches zero and the division loses precision. Under about 3.6
    // degrees of rotation a straight blend, normalised again, is close enough.
    if (d > 0.9995f) {
        Quaternion r{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                     a.w + (b.w - a.w) * t};
        return r.normalized();
    }
    float theta = std::acos(d);
    float s = std::sin(theta);
    float wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
    return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

Quaternion Quaternion::normalized() const {
    float n = std::sqrt(Dot(*this, *this));
    if (n < 1e-20f) return identity();
    return {x / n, y / n, z / n, w / n};
}

Vector3 Quaternion::eulerAngles() const {
    Quaternion q = normalized();
    // The mRC values are entries of the rotation matrix. With the order used by Euler, m12 is
    // -sin(x), m02 / m22 is tan(y) and m10 / m11 is tan(z).
    float m12 = 2 * (q.y * q.z - q.x * q.w);
    float m02 = 2 * (q.x * q.z + q.y * q.w), m22 = 1 - 2 * (q.x * q.x + q.y * q.y);
    float m10 = 2 * (q.x * q.y + q.z * q.w), m11 = 1 - 2 * (q.x * q.x + q.z * q.z);
    float m00 = 1 - 2 * (q.y * q.y + q.z * q.z), m20 = 2 * (q.x * q.z - q.y * q.w);
    float sx = Mathf::Clamp(-m12, -1.f, 1.f);
    float ex = std::asin(sx), ey, ez;
    // Within roughly a quarter degree of x = ±90, cos(x) nearly vanishes and takes all four atan2
    // arguments of this branch with it, leaving mostly rounding noise.
    if (std::fabs(sx) < 0.99999f) {
        ey = std::atan2(m02, m22);
        ez = std::atan2(m10, m11);
    } else {
        // Gimbal lock: y and z turn about the same axis; put it all into y.
        ey = std::atan2(-m20, m00);
        ez = 0;
    }
    auto wrap = [](float rad) {
        float d = std::fmod(rad * kRad2Deg, 360.f);
        if (d < 0) d += 360.f;
        // Adding 360 to a tiny negative angle such as -0.000001 rounds to 360 in float; this
        // brings it back to 0.
        if (d >= 360.f) d -= 360.f;
        return d;
    };
    return {wrap(ex), wrap(ey), wrap(ez)};
}

// The result is not normalised, so rounding error can build up over long chains of products.
Quaternion Quaternion::operator*(Quaternion o) const {
    return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
            w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
}

Vector3 Quaternion::operator*(Vector3 v) const {
    Vector3 u{x, y, z};
    // Equals q * v * conjugate(q) for a unit quaternion, using two cross products; other lengths
    // distort the result. For 90 degrees about up and v = forward, t is (1.4142, 0, 0), and the
    // sum (0, 0, 1) + (1, 0, 0) + (0, 0, -1) gives right.
    Vector3 t = Vector3::Cross(u, v) * 2.f;
    return v + t * w + Vector3::Cross(u, t);
}

Matrix4x4 Matrix4x4::TRS(Vector3 t, Quaternion r, Vector3 s) {
    // The rotation formulas below hold only for a unit quaternion.
    Quaternion q = r.normalized();
    Matrix4x4 m;
    float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    float rot[3][3] = {{1 - 2 * (yy + zz), 2 * (xy - wz), 2 * (xz + wy)},
                       {2 * (xy + wz), 1 - 2 * (xx + zz), 2 * (yz - wx)},
                       {2 * (xz - wy), 2 * (yz + wx), 1 - 2 * (xx + yy)}};
    float sc[3] = {s.x, s.y, s.z};
    // Scale multiplies columns, so it acts along the local axes before the rotation; multiplying
    // rows would scale after it.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = rot[i][j] * sc[j];
    m.m[0][3] = t.x;
    m.m[1][3] = t.y;
    m.m[2][3] = t.z;
    return m;
}

Matrix4x4 Matrix4x4::Perspective(float fovYDeg, float aspect, float zNear, float zFar) {
    // The negated comparisons here and below also reject NaN, which a plain out-of-range test
    // would let through.
    if (!(fovYDeg > 0 && fovYDeg < 180)) throw std::invalid_argument("field of view must lie between 0 and 180 degrees");
    if (!(aspect > 0)) throw std::invalid_argument("aspect ratio must be positive");
    if (!(zNear < zFar)) throw std::invalid_argument("near plane must lie before the far plane");
    float f = 1.f / std::tan(fovYDeg * kDeg2Rad * 0.5f);
    Matrix4x4 m;
    m.m[0][0] = f / aspect;
    m.m[1][1] = f;
    m.m[2][2] = (zFar + zNear) / (zFar - zNear);
    m.m[2][3] = -2.f * zFar * zNear / (zFar - zNear);
    // This row copies z into w, so the later divide shrinks distant points; the identity's 1 at
    // [3][3] must be cleared for that. With near 1 and far 3, depth is (2z - 3) / z: -1 at z = 1
    // and 1 at z = 3.
    m.m[3][2] = 1;
    m.m[3][3] = 0;
    return m;
}

Matrix4x4 Matrix4x4::Ortho(float l, float r, float b, float t, float n, float f) {
    // Only equal sides are refused; a swapped pair is accepted and mirrors that axis. With l = 0
    // and r = 4, x maps to 0.5x - 1, so 0 goes to -1 and 4 to 1.
    if (l == r || b == t || n == f) throw std::invalid_argument("orthographic box must not be empty");
    Matrix4x4 m;
    m.m[0][0] = 2 / (r - l);
    m.m[0][3] = -(r + l) / (r - l);
    m.m[1][1] = 2 / (t - b);
    m.m[1][3] = -(t + b) / (t - b);
    m.m[2][2] = 2 / (f - n);
    m.m[2][3] = -(f + n) / (f - n);
    return m;
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
    Matrix4x4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += m[i][k] * o.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

Vector4 Matrix4x4::operator*(Vector4 v) const {
    float in[4] = {v.x, v.y, v.z, v.w}, out[4];
    for (int i = 0; i < 4; ++i) out[i] = m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2] + m[i][3] * in[3];
    return {out[0], out[1], out[2], out[3]};
}

Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const {
    Vector4 r = *this * Vector4{p.x, p.y, p.z, 1};
    // With w = 0 there is no finite point to divide out, so the undivided coordinates are
    // returned.
    if (r.w == 0) return {r.x, r.y, r.z};
    return {r.x / r.w, r.y / r.w, r.z / r.w};
}

// Ignores the bottom row, which suits TRS matrices, where w stays 1; a Perspective matrix needs
// MultiplyPoint.
Vector3 Matrix4x4::MultiplyPoint3x4(Vector3 p) const {
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

Vector3 Matrix4x4::MultiplyVector(Vector3 v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

Matrix4x4 Matrix4x4::inverse() const {
    // Cofactor expansion over 2x2 sub-determinants, in double for accuracy.
    double a[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) a[i * 4 + j] = m[i][j];
    // The s values are 2x2 determinants of the top two rows and the c values those of the bottom
    // two. The determinant pairs complementary columns, such as s0 (columns 0, 1) with c5 (columns
    // 2, 3).
    double s0 = a[0] * a[5] - a[4] * a[1], s1 = a[0] * a[6] - a[4] * a[2];
    double s2 = a[0] * a[7] - a[4] * a[3], s3 = a[1] * a[6] - a[5] * a[2];
    double s4 = a[1] * a[7] - a[5] * a[3], s5 = a[2] * a[7] - a[6] * a[3];
    double c5 = a[10] * a[15] - a[14] * a[11], c4 = a[9] * a[15] - a[13] * a[11];
    double c3 = a[9] * a[14] - a[13] * a[10], c2 = a[8] * a[15] - a[12] * a[11];
    double c1 = a[8] * a[14] - a[12] * a[10], c0 = a[8] * a[13] - a[12] * a[9];
    double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // The threshold is absolute, and the determinant of a TRS matrix is the product of its three
    // scales: a uniform scale of 1e-9 gives 1e-27 and passes, while 1e-11 gives 1e-33 and throws.
    if (std::fabs(det) < 1e-30) throw std::runtime_error("matrix is not invertible");
    double id = 1.0 / det;
    double b[16] = {
        (a[5] * c5 - a[6] * c4 + a[7] * c3) * id,  (-a[1] * c5 + a[2] * c4 - a[3] * c3) * id,
        (a[13] * s5 - a[14] * s4 + a[15] * s3) * id, (-a[9] * s5 + a[10] * s4 - a[11] * s3) * id,
        (-a[4] * c5 + a[6] * c2 - a[7] * c1) * id, (a[0] * c5 - a[2] * c2 + a[3] * c1) * id,
        (-a[12] * s5 + a[14] * s2 - a[15] * s1) * id, (a[8] * s5 - a[10] * s2 + a[11] * s1) * id,
        (a[4] * c4 - a[5] * c2 + a[7] * c0) * id,  (-a[0] * c4 + a[1] * c2 - a[3] * c0) * id,
        (a[12] * s4 - a[13] * s2 + a[15] * s0) * id, (-a[8] * s4 + a[9] * s2 - a[11] * s0) * id,
        (-a[4] * c3 + a[5] * c1 - a[6] * c0) * id, (a[0] * c3 - a[1] * c1 + a[2] * c0) * id,
        (-a[12] * s3 + a[13] * s1 - a[14] * s0) * id, (a[8] * s3 - a[9] * s1 + a[10] * s0) * id};
    Matrix4x4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = static_cast<float>(b[i * 4 + j]);
    return r;
}

void Vector3::OrthoNormalize(Vector3& normal, Vector3& tangent) {
    const float len = normal.magnitude();
    normal = len > kEpsilon ? normal / len : forward();
    // Removes the part of tangent along normal, which must already have unit length. Normal (0, 2,
    // 0) and tangent (3, 4, 0) become (0, 1, 0) and (3, 0, 0), then (1, 0, 0).
    tangent = tangent - normal * Dot(normal, tangent);
    const float tl = tangent.magnitude();
    if (tl > kEpsilon) {
        tangent = tangent / tl;
        return;
    }
    // Cross with the axis the normal leans on least, so the result is never short.
    const Vector3 axis = std::fabs(normal.x) < 0.57735f ? right() : (std::fabs(normal.y) < 0.57735f ? up() : forward());
    // 0.57735 is about 1 / sqrt(3), and the three components of a unit vector cannot all exceed
    // it. The chosen axis therefore leaves a cross product at least about 0.816 long.
    tangent = Cross(normal, axis).normalized();
}

}  // namespace engine
