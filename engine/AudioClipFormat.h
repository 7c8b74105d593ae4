// Audio clips in bundles. An audio record carries "rate" (frames per second, at least 1) and
// "channels" (at least 1); its data entry holds the interleaved samples as little-endian
// 32-bit floats, a whole number of frames. Sound files are decoded by the packer, not here.
#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Audio.h"
#include "engine/BundleFormat.h"
#include "engine/Zip.h"

namespace engine {

Bytes encodeAudioSamples(const std::vector<float>& samples);
// Throws std::runtime_error when the bytes are not whole frames of the record's channels.
std::shared_ptr<AudioClip> decodeAudioClip(const BundleAssetEntry& record, const Bytes& bytes);

// Index record members of an audio clip; reading throws std::runtime_error naming the bundle.
void readAudioRecord(const nlohmann::json& record, BundleAssetEntry& e, const std::string& label);
void writeAudioRecord(const BundleAssetEntry& e, nlohmann::ordered_json& record);

}  // namespace engine
