#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) shared by every caller that
// moves bytes through text: digests, key texts, HTTP bodies and replies.
//
// Decoding is strict: the text length must be a multiple of 4, only alphabet characters may
// appear, "=" only as one or two final characters, and the bits a padded group leaves over must
// be zero. Blanks and line breaks are refused. Anything else throws std::invalid_argument, so a
// corrupted reply or key text never turns into silently wrong bytes.
// Stateless; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Base64 {
public:
    /// Text form of bytes [Limits: any length; empty gives the empty text].
    static std::string Encode(std::span<const uint8_t> bytes);
    static std::string Encode(std::string_view bytes);

    /// Bytes of a Base64 text. Throws std::invalid_argument on any malformed text.
    static std::vector<uint8_t> Decode(std::string_view text);

    /// Like Decode, but reports a malformed text by returning false; out is then cleared.
    static bool TryDecode(std::string_view text, std::vector<uint8_t>& out);
};
