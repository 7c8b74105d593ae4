#pragma once
// The standard contract ABI encoding, driven by a contract's ABI JSON: function selectors,
// argument encoding, result decoding, event topics and event log decoding.
//
// Types: address, bool, uint<N> and int<N> (8 to 256 bits), bytes<N>, bytes, string, tuples
// and arrays of any of these (T[] and T[k]). Values are JSON: an address is "0x" text, an
// integer is a JSON number or a decimal or "0x" hexadecimal text (results give decimal text),
// bool is a JSON bool, bytes are "0x" hexadecimal text, string is text, arrays and tuples are
// JSON arrays. Every failure throws std::invalid_argument with the reason; decoding checks
// every offset and length against the data, so a malformed result is an error, never a read
// past the end.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace GCore::abi {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

struct Type {
    enum class Kind { Uint, Int, Address, Bool, FixedBytes, Bytes, String, Array, FixedArray, Tuple };
    Kind kind = Kind::Uint;
    int size = 256;            // bits of an integer, bytes of bytes<N>, length of T[k]
    std::vector<Type> elems;   // the element type of an array, the components of a tuple

    bool Dynamic() const;
    // The canonical name used in signatures, e.g. "uint256[]" or "(address,bool)".
    std::string Canonical() const;
    // Parses one ABI parameter object ({"type": ..., "components": [...]}).
    static Type FromParam(const Json& param);
};

std::vector<Type> TypesOf(const Json& params);

Bytes Encode(const std::vector<Type>& types, const Json& values);
Json Decode(const std::vector<Type>& types, const Bytes& data);

// The ABI entry of kind "function" or "event" named name; throws when there is none.
const Json& FindEntry(const Json& abi, const std::string& kind, const std::string& name);
// "name(type,...)" of a function or event entry.
std::string Signature(const Json& entry);
// The four-byte selector followed by the encoded arguments.
Bytes EncodeCall(const Json& function, const Json& args);
// The function's outputs decoded (a JSON array, one value per output).
Json DecodeOutputs(const Json& function, const Bytes& data);
// The event's topic 0 ("0x" + 64 hexadecimal digits).
std::string EventTopic(const Json& event);
// An indexed value as its 32-byte topic text (value types only).
std::string TopicOf(const Type& type, const Json& value);
// One log ({"topics": [...], "data": "0x..."}) decoded by the event: an object from parameter
// name (or its index when unnamed) to value; indexed dynamic values stay their topic hash.
Json DecodeLog(const Json& event, const Json& log);

// A decoded integer (decimal text or JSON number) as a signed 64-bit value; throws for a value
// outside that range.
std::int64_t ToInt64(const Json& value);

}  // namespace GCore::abi
