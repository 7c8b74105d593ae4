// Script bindings of the sound types, in the global namespace (SoundBindings.cpp).
#pragma once

#include <cstdint>

namespace script {
template <class T>
class Class;
}

class SoundManager;
class SoundPlayer;
class SoundTrigger;
enum class SoundType : std::int32_t;

namespace Client {

void BindSoundType(script::Class<SoundType>& c);
void BindSoundManager(script::Class<SoundManager>& c);
void BindSoundPlayer(script::Class<SoundPlayer>& c);
void BindSoundTrigger(script::Class<SoundTrigger>& c);
}  // namespace Client
