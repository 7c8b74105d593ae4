// The engine's vectors, rotation and colour as scripts see them.
#include "core/script/bindings/EngineTypes.h"

#include "core/script/Bind.h"
#include "engine/Math.h"

namespace script {
namespace {

// The operators every vector-like type shares.
template <class V> void BindVectorOperators(Class<V>& c) {
    // V must supply the operators used here as well as toString, magnitude, sqrMagnitude,
    // normalized, Lerp, Distance and Dot, or the instantiation fails to compile. Multiplication by
    // a number is registered twice so that both v * 2 and 2 * v work; both compute a * s.
    // Inequality is the negation of ==, so the two always give opposite answers for the same pair,
    // even when a component is NaN.
    c.Method("op_Addition", [](V a, V b) { return a + b; })
        .Method("op_Subtraction", [](V a, V b) { return a - b; })
        .Method("op_UnaryNegation", [](V a) { return -a; })
        .Method("op_Multiply", [](V a, float s) { return a * s; })
        .Method("op_Multiply", [](float s, V a) { return a * s; })
        .Method("op_Division", [](V a, float s) { return a / s; })
        .Method("op_Equality", [](V a, V b) { return a == b; })
        .Method("op_Inequality", [](V a, V b) { return !(a == b); })
        .Self("Equals", [](V& a, V b) { return a == b; })
        .Method("ToString", &V::toString)
        .Property("magnitude", [](V& v) { return v.magnitude(); })
        .Property("sqrMagnitude", [](V& v) { return v.sqrMagnitude(); })
        .Property("normalized", [](V& v) { return v.normalized(); })
        .Method("Lerp", &V::Lerp)
        .Method("Distance", &V::Distance)
        .Method("Dot", &V::Dot);
}

} // namespace

void BindColor(Class<engine::Color>& c) {
    using C = engine::Color;
    // The two factories differ in alpha. Three numbers give an opaque colour, so (1, 0, 0) becomes
    // {1, 0, 0, 1}, while no arguments give {0, 0, 0, 0}, which is fully transparent. The named
    // colours are returned by value, so a script that changes one it has read does not alter the
    // constant. Multiplication takes a second colour or a number, and the number is accepted only
    // on the right.
    c.Factory([](float r, float g, float b, float a) { return C{r, g, b, a}; }, Defaults(1.f))
        .Factory([] { return C{0, 0, 0, 0}; })
        .Field("r", &C::r)
        .Field("g", &C::g)
        .Field("b", &C::b)
        .Field("a", &C::a)
        .Property("white", [] { return C::white(); })
        .Property("black", [] { return C::black(); })
        .Property("red", [] { return C::red(); })
        .Property("green", [] { return C::green(); })
        .Property("blue", [] { return C::blue(); })
        .Property("yellow", [] { return C::yellow(); })
        .Property("cyan", [] { return C::cyan(); })
        .Property("magenta", [] { return C::magenta(); })
        .Property("gray", [] { return C::gray(); })
        .Property("clear", [] { return C::clear(); })
        .Method("Lerp", &C::Lerp)
        .Method("op_Addition", [](C a, C b) { return a + b; })
        .Method("op_Subtraction", [](C a, C b) { return a - b; })
        .Method("op_Multiply", [](C a, C b) { return a * b; })
        .Method("op_Multiply", [](C a, float s) { return a * s; })
        .Method("op_Equality", [](C a, C b) { return a == b; })
        .Method("op_Inequality", [](C a, C b) { return !(a == b); })
        .Self("Equals", [](C& a, C b) { return a == b; })
        .Method("ToString", &C::toString);
}

void BindVector2(Class<engine::Vector2>& c) {
    using V = engine::Vector2;
    // Missing arguments are filled with 0 from the right: (3) gives {3, 0} and () gives the zero
    // vector.
    c.Factory([](float x, float y) { return V{x, y}; }, Defaults(0.f, 0.f))
        .Field("x", &V::x)
        .Field("y", &V::y)
        .Property("zero", [] { return V::zero(); })
        .Property("one", [] { return V::one(); })
        .Property("up", [] { return V::up(); })
        .Property("right", [] { return V::right(); });
    // Arithmetic, comparison, text form and length come from the shared set, so a change there
    // affects all three vector types.
    BindVectorOperators(c);
}

void BindVector3(Class<engine::Vector3>& c) {
    using V = engine::Vector3;
    // One signature with an optional tail: (x, y) leaves z at 0, () is the zero vector.
    c.Factory([](float x, float y, float z) { return V{x, y, z}; }, Defaults(0.f, 0.f, 0.f))
        .Field("x", &V::x)
        .Field("y", &V::y)
        .Field("z", &V::z)
        .Property("zero", [] { return V::zero(); })
        .Property("one", [] { return V::one(); })
        .Property("up", [] { return V::up(); })
        .Property("down", [] { return V::down(); })
        .Property("left", [] { return V::left(); })
        .Property("right", [] { return V::right(); })
        .Property("forward", [] { return V::forward(); })
        .Property("back", [] { return V::back(); })
        .Method("Cross", &V::Cross)
        .Method("Scale", &V::Scale)
        .Method("LerpUnclamped", &V::LerpUnclamped)
        .Method("Angle", &V::Angle)
        .Method("MoveTowards", &V::MoveTowards)
        .Method("ClampMagnitude", &V::ClampMagnitude)
        .Method("Min", &V::Min)
        .Method("Max", &V::Max)
        .Method("Project", &V::Project);
    // The shared set supplies Lerp, Distance and Dot; the methods above, from Cross to Project,
    // are bound for Vector3 alone among the vector types.
    BindVectorOperators(c);
}

void BindVector4(Class<engine::Vector4>& c) {
    using V = engine::Vector4;
    // All four parts are optional, so (1, 2) gives {1, 2, 0, 0}; w defaults to 0 too, not to 1.
    c.Factory([](float x, float y, float z, float w) { return V{x, y, z, w}; }, Defaults(0.f, 0.f, 0.f, 0.f))
        .Field("x", &V::x)
        .Field("y", &V::y)
        .Field("z", &V::z)
        .Field("w", &V::w)
        .Property("zero", [] { return V::zero(); })
        .Property("one", [] { return V::one(); });
    // This call gives Vector4 the same operators as the shorter vectors, so its engine type has to
    // offer Lerp, Distance and Dot as well.
    BindVectorOperators(c);
}

void BindQuaternion(Class<engine::Quaternion>& c) {
    using Q = engine::Quaternion;
    using V = engine::Vector3;
    // Either all four parts are given or none. The empty form returns the identity rotation rather
    // than four zeros, which would not represent a rotation. Euler is registered once for three
    // angles and once for a vector; Overload selects the C++ overload by its parameter types,
    // since the plain address of an overloaded function is ambiguous. LookRotation uses V::up()
    // when the script gives no second vector. The product of two quaternions combines the
    // rotations, while a vector on the right is rotated.
    c.Factory([](float x, float y, float z, float w) { return Q{x, y, z, w}; })
        .Factory([] { return Q::identity(); })
        .Field("x", &Q::x)
        .Field("y", &Q::y)
        .Field("z", &Q::z)
        .Field("w", &Q::w)
        .Property("identity", [] { return Q::identity(); })
        .Property("eulerAngles", [](Q& q) { return q.eulerAngles(); })
        .Property("normalized", [](Q& q) { return q.normalized(); })
        .Method("Euler", Overload<float, float, float>(&Q::Euler))
        .Method("Euler", Overload<V>(&Q::Euler))
        .Method("AngleAxis", &Q::AngleAxis)
        .Method("LookRotation", &Q::LookRotation, Defaults(V::up()))
        .Method("Inverse", &Q::Inverse)
        .Method("Dot", &Q::Dot)
        .Method("Angle", &Q::Angle)
        .Method("Slerp", &Q::Slerp)
        .Method("op_Multiply", [](Q a, Q b) { return a * b; })
        .Method("op_Multiply", [](Q q, V v) { return q * v; })
        .Method("op_Equality", [](Q a, Q b) { return a == b; })
        .Method("op_Inequality", [](Q a, Q b) { return !(a == b); })
        .Self("Equals", [](Q& a, Q b) { return a == b; })
        .Method("ToString", &Q::toString);
}

} // namespace script
