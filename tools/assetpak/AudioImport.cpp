/*
 * Converts between sound files held in memory and interleaved float samples, giving libsndfile
 * callbacks that read and write a byte buffer instead of a file on disk. Decoding opens a copy of
 * the input and returns samples, rate and channel count; encoding starts from an empty buffer that
 * grows as libsndfile writes. addAsset sits on top: it decodes audio clips and hands other types
 * to the bundle writer as raw bytes.
 */
#include "tools/assetpak/AudioImport.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <sndfile.h>

namespace assetpak {

namespace {

// libsndfile's virtual I/O over a byte buffer, for reading or writing.
struct Memory {
    // Not owned: the buffer must outlive the SNDFILE opened on it.
    engine::Bytes* bytes;
    sf_count_t pos = 0;
};

sf_count_t vLength(void* u) { return static_cast<sf_count_t>(static_cast<Memory*>(u)->bytes->size()); }
sf_count_t vSeek(sf_count_t offset, int whence, void* u) {
    auto* m = static_cast<Memory*>(u);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : static_cast<sf_count_t>(m->bytes->size());
    sf_count_t to = base + offset;
    // A target before the start is refused and leaves pos unchanged; one past the end is accepted.
    if (to < 0) return -1;
    m->pos = to;
    return m->pos;
}
sf_count_t vRead(void* ptr, sf_count_t count, void* u) {
    auto* m = static_cast<Memory*>(u);
    const auto size = static_cast<sf_count_t>(m->bytes->size());
    // With 10 bytes and pos 8, a request for 4 gives 2; with pos 12 it gives 0.
    sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - m->pos));
    if (n > 0) std::memcpy(ptr, m->bytes->data() + m->pos, static_cast<std::size_t>(n));
    m->pos += n;
    return n;
}
sf_count_t vWrite(const void* ptr, sf_count_t count, void* u) {
    auto* m = static_cast<Memory*>(u);
    const auto end = static_cast<std::size_t>(m->pos + count);
    // Grows only when the write ends past the current size, so a seek back to rewrite a header
    // keeps the data behind it.
    if (m->bytes->size() < end) m->bytes->resize(end);
    std::memcpy(m->bytes->data() + m->pos, ptr, static_cast<std::size_t>(count));
    m->pos += count;
    return count;
}
sf_count_t vTell(void* u) { return static_cast<Memory*>(u)->pos; }

SF_VIRTUAL_IO io() { return {vLength, vSeek, vRead, vWrite, vTell}; }

}  // namespace

bool isSoundFile(const std::string& n) {
    for (const char* ext : {".wav", ".flac", ".ogg"}) {
        const std::size_t e = std::strlen(ext);
        // The strict size test refuses a name that is nothing but an extension.
        if (n.size() > e && n.compare(n.size() - e, e, ext) == 0) return true;
    }
    return false;
}

DecodedSound decodeSound(const engine::Bytes& bytes, const std::string& label) {
    engine::Bytes copy = bytes;
    Memory m{&copy};
    SF_VIRTUAL_IO vio = io();
    SF_INFO info{};
    SNDFILE* f = sf_open_virtual(&vio, SFM_READ, &info, &m);
    if (!f) throw std::runtime_error("sound file " + label + " cannot be read: " + sf_strerror(nullptr));
    DecodedSound d;
    d.rate = info.samplerate;
    d.channels = info.channels;
    if (d.rate < 1 || d.channels < 1 || info.frames < 0) {
        sf_close(f);
        throw std::runtime_error("sound file " + label + " has no rate or channels");
    }
    d.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t got = sf_readf_float(f, d.samples.data(), info.frames);
    sf_close(f);
    // Cuts the samples to the frames really delivered, which may be fewer than the header
    // announced.
    d.samples.resize(static_cast<std::size_t>(std::max<sf_count_t>(0, got)) * static_cast<std::size_t>(d.channels));
    return d;
}

engine::Bytes encodeWav(const std::vector<float>& samples, int rate, int channels) {
    // The channels test must come before the modulo, which would otherwise divide by zero. Five
    // samples in two channels are refused; no samples at all are accepted.
    if (rate < 1 || channels < 1 || samples.size() % static_cast<std::size_t>(channels) != 0)
        throw std::invalid_argument("a sound needs a rate, channels and whole frames");
    engine::Bytes out;
    Memory m{&out};
    SF_VIRTUAL_IO vio = io();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open_virtual(&vio, SFM_WRITE, &info, &m);
    if (!f) throw std::runtime_error(std::string("cannot write a sound: ") + sf_strerror(nullptr));
    sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels)));
    // Must precede the return, because closing lets libsndfile complete the header in `out`
    // through the callbacks.
    sf_close(f);
    return out;
}

void addAsset(engine::BundleWriter& w, const std::string& path, engine::AssetType type, engine::Bytes bytes) {
    if (type != engine::AssetType::AudioClip) {
        w.add(path, type, std::move(bytes));
        return;
    }
    DecodedSound d = decodeSound(bytes, path);
    w.addAudioClip(path, d.samples, d.rate, d.channels);
}

}  // namespace assetpak
