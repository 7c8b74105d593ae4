/*
 * Turns clip samples into bundle bytes and back, and carries the rate and channel count through
 * the index record. When writing, addAudioClip checks the clip, stores the encoded bytes and then
 * completes its index entry. When loading, the two numbers read by readAudioRecord tell
 * decodeAudioClip how to check and interpret the bytes.
 */
#include "engine/AudioClipFormat.h"

#include "engine/JsonBounds.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace engine {

Bytes encodeAudioSamples(const std::vector<float>& samples) {
    Bytes out(samples.size() * 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::uint32_t u = 0;
        std::memcpy(&u, &samples[i], 4);
        // Shifting puts the lowest byte first whatever the host's byte order: 1.0f has the bits
        // 0x3F800000 and is stored as 00 00 80 3F.
        for (int b = 0; b < 4; ++b) out[i * 4 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(u >> (8 * b));
    }
    return out;
}

std::shared_ptr<AudioClip> decodeAudioClip(const BundleAssetEntry& record, const Bytes& bytes) {
    const auto frameBytes = static_cast<std::size_t>(record.channels) * 4;
    // The channel test comes first so that zero channels never reach the remainder. Two channels
    // make 8-byte frames, so 16 bytes pass and 12 are refused.
    if (record.channels < 1 || record.rate < 1 || bytes.size() % frameBytes != 0)
        throw std::runtime_error("audio data is not whole frames of " + std::to_string(record.channels) + " channels");
    std::vector<float> samples(bytes.size() / 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::uint32_t u = 0;
        for (int b = 0; b < 4; ++b) u |= static_cast<std::uint32_t>(bytes[i * 4 + static_cast<std::size_t>(b)]) << (8 * b);
        std::memcpy(&samples[i], &u, 4);
    }
    return std::make_shared<AudioClip>(record.name, std::move(samples), record.rate, record.channels);
}

void readAudioRecord(const nlohmann::json& a, BundleAssetEntry& e, const std::string& label) {
    auto positive = [&](const char* m) {
        const std::optional<int> v = a.contains(m) ? integralInt(a[m]) : std::nullopt;
        // Accepts 1 to 16777216 inclusive; a missing or non-integral member arrives here as an
        // empty optional.
        if (!v || *v < 1 || *v > 1 << 24)
            throw std::runtime_error("bundle " + label + ": audio clip " + e.path + " has no valid \"" + m + "\"");
        return *v;
    };
    e.rate = positive("rate");
    e.channels = positive("channels");
}

void writeAudioRecord(const BundleAssetEntry& e, nlohmann::ordered_json& r) {
    r["rate"] = e.rate;
    r["channels"] = e.channels;
}

void BundleWriter::addAudioClip(const std::string& path, const std::vector<float>& samples, int rate, int channels) {
    if (rate < 1 || channels < 1) throw std::invalid_argument("audio clip " + path + " needs a rate and channels of at least 1");
    if (samples.size() % static_cast<std::size_t>(channels) != 0)
        throw std::invalid_argument("audio clip " + path + " has samples that do not fill whole frames");
    // The checks above come first so a refused clip stores nothing. The next two lines rely on
    // this call leaving the new entry last in the index.
    put(path, AssetType::AudioClip, encodeAudioSamples(samples), 0, 0);
    mIndex.assets.back().rate = rate;
    mIndex.assets.back().channels = channels;
}

}  // namespace engine
