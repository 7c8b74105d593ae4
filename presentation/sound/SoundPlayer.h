// SoundPlayer: a scene component that drives one engine audio source as either a sound
// effect or background music, with its own share of the channel volume.
//
// The volume a player applies is its channel's rate from the SoundManager (0 while that
// channel is muted; the source keeps it within 0..1) times the player's volumeRate; the
// pitch is the manager's effect pitch for effects and 1 for background music. At most one
// background player is current (`bg`); a destroyed player reads as absent there.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/Audio.h"
#include "engine/Component.h"
#include "engine/Object.h"

enum class SoundType : std::int32_t { ST_EFFECT = 1, ST_BACKGROUND = 2 };

class SoundPlayer final : public engine::ComponentOf<SoundPlayer> {
public:
    // The audio source this player drives (set with the scene).
    engine::Ref<engine::AudioSource> source;
    // This player's share of its channel volume.
    float volumeRate = 1;
    SoundType soundTp = SoundType::ST_EFFECT;

    // The current background player.
    static engine::Ref<SoundPlayer> bg;

    // When the source exists, its own object is active and the source is enabled, and a
    // SoundManager is installed: re-applies volume and pitch without restarting the sound.
    // Otherwise does nothing.
    void updateVolume();
};
