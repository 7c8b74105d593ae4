// Sound files into audio clips: the packer decodes WAV, FLAC and Ogg Vorbis files (by their
// extension) with libsndfile into the clip's interleaved float samples, rate and channels.
#pragma once

#include <string>
#include <vector>

#include "engine/BundleFormat.h"

namespace assetpak {

struct DecodedSound {
    std::vector<float> samples;
    int rate = 0;
    int channels = 0;
};

// True for the file names (lower case) of the sound formats the packer decodes.
bool isSoundFile(const std::string& lowerName);
// Throws std::runtime_error naming the file when the bytes are not a readable sound.
DecodedSound decodeSound(const engine::Bytes& bytes, const std::string& label);
// Encodes samples as a 16-bit PCM WAV file (tests and tools make sound files with it).
engine::Bytes encodeWav(const std::vector<float>& samples, int rate, int channels);

// Adds a file's bytes to the bundle as `type`, decoding sound files into audio clips.
void addAsset(engine::BundleWriter& w, const std::string& path, engine::AssetType type, engine::Bytes bytes);

}  // namespace assetpak
