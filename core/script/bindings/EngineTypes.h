// Bindings of the engine layer's types (engine/), which cannot include the binder.
//
// Script names are the engine's own: `engine.Vector3`, `engine.GameObject`, ... Members keep
// the engine's names, with one rule for accessors: a getter `x()` (with its setter `setX(v)`
// when there is one) is the script property `x`, and a static constant function such as
// `Vector3::zero()` a static property. Operators are static methods under the system
// library's operator names (`op_Addition`, `op_Subtraction`, `op_Multiply`, `op_Division`,
// `op_UnaryNegation`, `op_Equality`, `op_Inequality`). `Vector3`, `Vector4` and `Quaternion`
// cross by value (a script holds its own copy; null reads as all zero); `Vector2` and `Color`
// are boxed copies.
#pragma once

#include <vector>

namespace engine {
struct Vector2;
struct Vector3;
struct Vector4;
struct Quaternion;
struct Color;
class Object;
class GameObject;
class Component;
class Transform;
class Behaviour;
class ScriptBehaviour;
class ParticleSystem;
class Debug;
class Time;
class Application;
class QualitySettings;
enum class RuntimePlatform : int;
enum class NetworkReachability;
enum class FilterMode;
class Texture2D;
struct Rect;
struct Color32;
struct Bounds;
enum class IndexFormat;
class Mesh;
class MeshFilter;
} // namespace engine

namespace script {
template <class T> class Class;

// The system library's delegate base type: every delegate a script is handed is one.
class DelegateBase {
public:
    DelegateBase() = delete;
};

void BindColor(Class<engine::Color>& c);
void BindVector2(Class<engine::Vector2>& c);
void BindVector3(Class<engine::Vector3>& c);
void BindVector4(Class<engine::Vector4>& c);
void BindQuaternion(Class<engine::Quaternion>& c);

void BindObject(Class<engine::Object>& c);
void BindGameObject(Class<engine::GameObject>& c);
void BindComponent(Class<engine::Component>& c);
void BindTransform(Class<engine::Transform>& c);
void BindBehaviour(Class<engine::Behaviour>& c);
void BindScriptBehaviour(Class<engine::ScriptBehaviour>& c);
void BindParticleSystem(Class<engine::ParticleSystem>& c);

void BindDebug(Class<engine::Debug>& c);
void BindTime(Class<engine::Time>& c);
void BindApplication(Class<engine::Application>& c);
void BindQualitySettings(Class<engine::QualitySettings>& c);
void BindRuntimePlatform(Class<engine::RuntimePlatform>& c);
void BindNetworkReachability(Class<engine::NetworkReachability>& c);
void BindFilterMode(Class<engine::FilterMode>& c);
void BindTexture2D(Class<engine::Texture2D>& c);
void BindDelegateBase(Class<DelegateBase>& c);

void BindRect(Class<engine::Rect>& c);
void BindColor32(Class<engine::Color32>& c);
void BindBounds(Class<engine::Bounds>& c);
void BindIndexFormat(Class<engine::IndexFormat>& c);
void BindListVector2(Class<std::vector<engine::Vector2>>& c);
void BindListVector3(Class<std::vector<engine::Vector3>>& c);
void BindListVector4(Class<std::vector<engine::Vector4>>& c);
void BindListColor32(Class<std::vector<engine::Color32>>& c);
void BindListMeshFilter(Class<std::vector<engine::MeshFilter*>>& c);
void BindMesh(Class<engine::Mesh>& c);
void BindMeshFilter(Class<engine::MeshFilter>& c);
} // namespace script
