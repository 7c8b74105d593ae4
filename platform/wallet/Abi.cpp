/*
 * Converts between JSON values and the binary ABI form used for Ethereum contract calls, results
 * and event logs. Parameter descriptions are first parsed into Type trees, which the encoder and
 * decoder then walk beside the JSON or the bytes. EncodeTuple and EncodeValue call each other for
 * nested values, as do DecodeTuple and DecodeValue. Both directions share one layout: heads of
 * known size first, then the dynamic values, reached through offsets. Function calls, outputs,
 * topics and logs are built on these pairs, and input refused here ends in std::invalid_argument
 * through Fail.
 */
#include "platform/wallet/Abi.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <stdexcept>

#include "platform/wallet/EthCrypto.h"

namespace GCore::abi {

namespace {

using boost::multiprecision::cpp_int;
using Kind = Type::Kind;

[[noreturn]] void Fail(const std::string& why) { throw std::invalid_argument(why); }

// The modulus that turns a negative integer into its two's-complement word and back.
const cpp_int& TwoTo256() {
    static const cpp_int v = cpp_int(1) << 256;
    return v;
}

// At most three digits, so stoi cannot overflow. The range is left to the caller: the 999 of
// "uint999" passes here and is refused in ParseName. The full name in whole serves only the error
// text.
int ParseSize(const std::string& digits, const std::string& whole) {
    if (digits.empty() || digits.size() > 3) Fail("unknown ABI type \"" + whole + "\"");
    for (char c : digits)
        if (c < '0' || c > '9') Fail("unknown ABI type \"" + whole + "\"");
    return std::stoi(digits);
}

Type ParseName(const std::string& name, const Json& components) {
    const std::string whole = name;
    // The last bracket pair is the outermost dimension, so names are peeled from the right:
    // "uint8[2][]" becomes an Array whose element is a FixedArray of two uint8. The components
    // travel down unchanged, so "tuple[]" still finds its members.
    if (!name.empty() && name.back() == ']') {
        const auto open = name.rfind('[');
        if (open == std::string::npos) Fail("unknown ABI type \"" + whole + "\"");
        Type t;
        t.elems.push_back(ParseName(name.substr(0, open), components));
        const std::string inner = name.substr(open + 1, name.size() - open - 2);
        if (inner.empty()) {
            t.kind = Kind::Array;
        } else {
            t.kind = Kind::FixedArray;
            t.size = ParseSize(inner, whole);
            // Refusing "[0]" means a parsed FixedArray has at least one element.
            if (t.size <= 0) Fail("unknown ABI type \"" + whole + "\"");
        }
        return t;
    }
    Type t;
    if (name == "tuple") {
        t.kind = Kind::Tuple;
        if (!components.is_array()) Fail("a tuple without components");
        // A component is itself a parameter object, so nested tuples recurse through FromParam.
        for (const auto& c : components) t.elems.push_back(Type::FromParam(c));
    } else if (name == "address") {
        t.kind = Kind::Address;
    } else if (name == "bool") {
        t.kind = Kind::Bool;
    } else if (name == "string") {
        t.kind = Kind::String;
    } else if (name == "bytes") {
        t.kind = Kind::Bytes;
    } else if (name.rfind("bytes", 0) == 0) {
        // Plain "bytes" was taken by the branch above, so a size must follow here; the order of
        // the two tests matters.
        t.kind = Kind::FixedBytes;
        t.size = ParseSize(name.substr(5), whole);
        if (t.size < 1 || t.size > 32) Fail("unknown ABI type \"" + whole + "\"");
    } else if (name.rfind("uint", 0) == 0 || name.rfind("int", 0) == 0) {
        const bool u = name[0] == 'u';
        t.kind = u ? Kind::Uint : Kind::Int;
        const std::string bits = name.substr(u ? 4 : 3);
        // A bare "uint" means 256 bits. Canonical then prints the width, so a signature is hashed
        // with "uint256" even where the ABI says "uint".
        t.size = bits.empty() ? 256 : ParseSize(bits, whole);
        if (t.size < 8 || t.size > 256 || t.size % 8 != 0) Fail("unknown ABI type \"" + whole + "\"");
    } else {
        Fail("unknown ABI type \"" + whole + "\"");
    }
    return t;
}

// Gives a number of unbounded size; the caller checks the range. Values beyond 64 bits have to
// come as text, and a JSON number with a fraction is refused.
cpp_int ParseInteger(const Json& v) {
    if (v.is_number_unsigned()) return cpp_int(v.get<std::uint64_t>());
    if (v.is_number_integer()) return cpp_int(v.get<std::int64_t>());
    if (!v.is_string()) Fail("an integer argument must be a number or a text, not " + v.dump());
    std::string s = v.get<std::string>();
    bool neg = false;
    // The sign is removed before the base is chosen, so "-0x10" gives -16.
    if (!s.empty() && s[0] == '-') {
        neg = true;
        s.erase(0, 1);
    }
    // 2^256 has 78 decimal digits, so 80 characters hold any full-width value and bound the work
    // of the loops below.
    if (s.empty() || s.size() > 80) Fail("not an integer: \"" + v.get<std::string>() + "\"");
    cpp_int out = 0;
    // A lone "0x" is too short for this branch and fails in the decimal one at the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        for (char c : s.substr(2)) {
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (d < 0) Fail("not an integer: \"" + v.get<std::string>() + "\"");
            out = out * 16 + d;
        }
    } else {
        for (char c : s) {
            if (c < '0' || c > '9') Fail("not an integer: \"" + v.get<std::string>() + "\"");
            out = out * 10 + (c - '0');
        }
    }
    return neg ? cpp_int(-out) : out;
}

// Writes the most significant byte first by filling from the right: 258 becomes thirty zeros, then
// 1 and 2. Callers must add 2^256 to a negative number beforehand.
void PutWord(Bytes& out, const cpp_int& value) {
    // value in [0, 2^256)
    std::uint8_t word[32] = {};
    cpp_int v = value;
    for (int i = 31; i >= 0 && v != 0; --i) {
        word[i] = static_cast<std::uint8_t>(static_cast<unsigned>(v & 0xff));
        v >>= 8;
    }
    out.insert(out.end(), word, word + 32);
}

cpp_int ReadWord(const Bytes& data, std::size_t at) {
    // Comparing at with the size first keeps the unsigned subtraction from wrapping.
    if (at > data.size() || data.size() - at < 32) Fail("the data ends inside a value");
    cpp_int v = 0;
    for (std::size_t i = 0; i < 32; ++i) v = (v << 8) | data[at + i];
    return v;
}

std::size_t ReadOffset(const Bytes& data, std::size_t at, std::size_t limit) {
    cpp_int v = ReadWord(data, at);
    // Compared at full width before narrowing, so a huge word cannot turn into a small size_t.
    // Only the number is bounded here; callers still check that what it points to fits.
    if (v > limit) Fail("an offset or length points past the end of the data");
    return static_cast<std::size_t>(v);
}

Bytes BytesValue(const Json& v) {
    if (!v.is_string()) Fail("a bytes argument must be hexadecimal text, not " + v.dump());
    return eth::FromHex(v.get<std::string>());
}

// A length that is already a multiple of 32, zero included, stays as it is; 5 bytes grow to 32.
void PadTo32(Bytes& out) {
    while (out.size() % 32 != 0) out.push_back(0);
}

Bytes EncodeTuple(const std::vector<Type>& types, const Json& values);

// The head word of a static value (or the whole static tuple / fixed array).
Bytes EncodeValue(const Type& t, const Json& v) {
    // For a dynamic type this holds the tail content without its offset word, which EncodeTuple
    // adds.
    Bytes out;
    switch (t.kind) {
        case Kind::Uint:
        case Kind::Int: {
            cpp_int n = ParseInteger(v);
            // For uint8 the limit is 256 and 0 to 255 pass; for int8 it is 128 and -128 to 127
            // pass.
            const cpp_int limit = cpp_int(1) << (t.kind == Kind::Uint ? t.size : t.size - 1);
            if (t.kind == Kind::Uint ? (n < 0 || n >= limit) : (n < -limit || n >= limit))
                Fail("the value " + n.str() + " does not fit " + t.Canonical());
            // Two's complement over the whole word: -1 becomes 2^256 - 1, thirty-two bytes of ff.
            if (n < 0) n += TwoTo256();
            PutWord(out, n);
            break;
        }
        case Kind::Address: {
            if (!v.is_string() || !eth::IsHexAddress(v.get<std::string>()))
                Fail("an address argument must be 0x and 40 hexadecimal digits, not " + v.dump());
            Bytes a = eth::FromHex(v.get<std::string>());
            // Twelve zero bytes in front align the 20 address bytes to the right, as for a number.
            out.assign(12, 0);
            out.insert(out.end(), a.begin(), a.end());
            break;
        }
        case Kind::Bool:
            if (!v.is_boolean()) Fail("a bool argument must be true or false, not " + v.dump());
            PutWord(out, v.get<bool>() ? 1 : 0);
            break;
        case Kind::FixedBytes: {
            Bytes b = BytesValue(v);
            // A shorter value is refused, not filled up. The padding to a full word goes on the
            // right, opposite to numbers and addresses.
            if (b.size() != static_cast<std::size_t>(t.size)) Fail("a " + t.Canonical() + " argument must have " + std::to_string(t.size) + " bytes");
            out = b;
            PadTo32(out);
            break;
        }
        case Kind::Bytes:
        case Kind::String: {
            Bytes b;
            if (t.kind == Kind::String) {
                if (!v.is_string()) Fail("a string argument must be text, not " + v.dump());
                const auto& s = v.get_ref<const std::string&>();
                b.assign(s.begin(), s.end());
            } else {
                b = BytesValue(v);
            }
            // The length counts the bytes before padding, so the decoder knows where the value
            // ends: "hi" gives the word 2, then two bytes and thirty zeros.
            PutWord(out, b.size());
            out.insert(out.end(), b.begin(), b.end());
            PadTo32(out);
            break;
        }
        case Kind::Array: {
            if (!v.is_array()) Fail("an array argument must be a JSON array, not " + v.dump());
            PutWord(out, v.size());
            // Elements are laid out as a tuple of equal types, so offsets inside body count from
            // just after the length word. DecodeValue uses start + 32 as the base to match.
            Bytes body = EncodeTuple(std::vector<Type>(v.size(), t.elems[0]), v);
            out.insert(out.end(), body.begin(), body.end());
            break;
        }
        case Kind::FixedArray:
            if (!v.is_array() || v.size() != static_cast<std::size_t>(t.size))
                Fail("a " + t.Canonical() + " argument must be a JSON array of " + std::to_string(t.size));
            // No length word is written, because the count is part of the type.
            out = EncodeTuple(std::vector<Type>(t.size, t.elems[0]), v);
            break;
        case Kind::Tuple:
            out = EncodeTuple(t.elems, v);
            break;
    }
    return out;
}

// Writes all heads, then all tails. For (uint256, string) with 5 and "hi" the heads take 64 bytes,
// so the output is the words 5, 64 and 2, then the padded text: 128 bytes. Offsets count from the
// start of this tuple, not of the whole output.
Bytes EncodeTuple(const std::vector<Type>& types, const Json& values) {
    if (!values.is_array() || values.size() != types.size())
        Fail("expected " + std::to_string(types.size()) + " values, got " + (values.is_array() ? std::to_string(values.size()) : values.dump()));
    std::vector<Bytes> heads, tails;
    std::size_t headSize = 0;
    // Everything is encoded before anything is written, since the first offset depends on the size
    // of all heads. Each value fills either its head or its tail and leaves the other empty, which
    // keeps both lists in step with types.
    for (std::size_t i = 0; i < types.size(); ++i) {
        Bytes enc = EncodeValue(types[i], values[i]);
        if (types[i].Dynamic()) {
            heads.emplace_back();
            tails.push_back(std::move(enc));
            headSize += 32;
        } else {
            headSize += enc.size();
            heads.push_back(std::move(enc));
            tails.emplace_back();
        }
    }
    Bytes out;
    std::size_t tailAt = headSize;
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (types[i].Dynamic()) {
            PutWord(out, tailAt);
            tailAt += tails[i].size();
        } else {
            out.insert(out.end(), heads[i].begin(), heads[i].end());
        }
    }
    for (auto& t : tails) out.insert(out.end(), t.begin(), t.end());
    return out;
}

// The room a value takes among the heads, by which DecodeTuple steps to the next one: 96 for
// uint8[3], the sum of the members for a static tuple, and just the offset word for a dynamic
// value.
std::size_t StaticSize(const Type& t) {
    if (t.Dynamic()) return 32;
    if (t.kind == Kind::FixedArray) return t.size * StaticSize(t.elems[0]);
    if (t.kind == Kind::Tuple) {
        std::size_t s = 0;
        for (const auto& e : t.elems) s += StaticSize(e);
        return s;
    }
    return 32;
}

Json DecodeTuple(const std::vector<Type>& types, const Bytes& data, std::size_t base, int depth);

// Decodes the value whose head is at `at`; dynamic values are found at base + offset.
Json DecodeValue(const Type& t, const Bytes& data, std::size_t base, std::size_t at, int depth) {
    // Bounds the recursion: depth grows by one for each array or tuple entered.
    if (depth > 32) Fail("values nested too deep");
    if (t.Dynamic()) {
        // The offset counts from base, the start of the enclosing tuple, and may not exceed the
        // bytes left from there. The std::min keeps that subtraction from wrapping.
        const std::size_t start = base + ReadOffset(data, at, data.size() - std::min(base, data.size()));
        switch (t.kind) {
            case Kind::Bytes:
            case Kind::String: {
                // This read proves that the whole length word lies inside the data, so subtracting
                // start and 32 below cannot wrap.
                const std::size_t len = ReadOffset(data, start, data.size());
                if (data.size() - start - 32 < len) Fail("a bytes or string value runs past the end of the data");
                const auto* p = data.data() + start + 32;
                if (t.kind == Kind::String) return Json(std::string(p, p + len));
                return Json("0x" + eth::ToHex(p, len));
            }
            case Kind::Array: {
                const std::size_t len = ReadOffset(data, start, data.size());
                // Every element takes at least one word, so a length the data cannot hold is refused
                // before anything is allocated for it.
                if (len > (data.size() - start - 32) / 32) Fail("an array length runs past the end of the data");
                return DecodeTuple(std::vector<Type>(len, t.elems[0]), data, start + 32, depth + 1);
            }
            case Kind::FixedArray:
                // There is no length word to skip, so the heads begin at start itself, which is
                // also the base for inner offsets.
                return DecodeTuple(std::vector<Type>(t.size, t.elems[0]), data, start, depth + 1);
            case Kind::Tuple:
                return DecodeTuple(t.elems, data, start, depth + 1);
            default:
                break;
        }
        Fail("unreachable ABI type");
    }
    switch (t.kind) {
        case Kind::Uint: {
            cpp_int v = ReadWord(data, at);
            if (v >= (cpp_int(1) << t.size)) Fail("a value does not fit " + t.Canonical());
            // Decimal text keeps every digit of a value beyond 64 bits, and ParseInteger accepts
            // it back.
            return Json(v.str());
        }
        case Kind::Int: {
            cpp_int v = ReadWord(data, at);
            // A set top bit means a negative number. The range check below then demands full sign
            // extension: for int8 a word of 255 is refused, and -1 needs ff in all 32 bytes.
            if (v >= (cpp_int(1) << 255)) v -= TwoTo256();
            const cpp_int limit = cpp_int(1) << (t.size - 1);
            if (v < -limit || v >= limit) Fail("a value does not fit " + t.Canonical());
            return Json(v.str());
        }
        case Kind::Address: {
            cpp_int v = ReadWord(data, at);
            if (v >= (cpp_int(1) << 160)) Fail("an address word has bits above 160");
            return Json("0x" + eth::ToHex(data.data() + at + 12, 20));
        }
        case Kind::Bool: {
            cpp_int v = ReadWord(data, at);
            if (v > 1) Fail("a bool word is neither 0 nor 1");
            return Json(v == 1);
        }
        case Kind::FixedBytes:
            // Called only for its bounds check, without which the pointer below could run past the
            // data. The padding after the first t.size bytes is not examined.
            ReadWord(data, at);
            return Json("0x" + eth::ToHex(data.data() + at, t.size));
        case Kind::FixedArray:
            return DecodeTuple(std::vector<Type>(t.size, t.elems[0]), data, at, depth + 1);
        case Kind::Tuple:
            return DecodeTuple(t.elems, data, at, depth + 1);
        default:
            break;
    }
    Fail("unreachable ABI type");
}

// Moves at over the heads while base stays put, because offsets count from base. Bytes left after
// the last value are ignored.
Json DecodeTuple(const std::vector<Type>& types, const Bytes& data, std::size_t base, int depth) {
    Json out = Json::array();
    std::size_t at = base;
    for (const auto& t : types) {
        out.push_back(DecodeValue(t, data, base, at, depth));
        at += StaticSize(t);
    }
    return out;
}

std::string TextMember(const Json& obj, const char* key) {
    if (!obj.is_object() || !obj.contains(key) || !obj[key].is_string())
        Fail(std::string("an ABI entry without the text member \"") + key + "\"");
    return obj[key].get<std::string>();
}

}  // namespace

// Tells whether a value sits behind an offset word. A fixed array or tuple does so only if
// something inside it does: uint8[2] is static, string[2] dynamic. The encoder, StaticSize and the
// decoder all ask here, which keeps their layouts in agreement.
bool Type::Dynamic() const {
    switch (kind) {
        case Kind::Bytes:
        case Kind::String:
        case Kind::Array:
            return true;
        case Kind::FixedArray:
            return elems[0].Dynamic();
        case Kind::Tuple:
            for (const auto& e : elems)
                if (e.Dynamic()) return true;
            return false;
        default:
            return false;
    }
}

std::string Type::Canonical() const {
    switch (kind) {
        case Kind::Uint: return "uint" + std::to_string(size);
        case Kind::Int: return "int" + std::to_string(size);
        case Kind::Address: return "address";
        case Kind::Bool: return "bool";
        case Kind::FixedBytes: return "bytes" + std::to_string(size);
        case Kind::Bytes: return "bytes";
        case Kind::String: return "string";
        case Kind::Array: return elems[0].Canonical() + "[]";
        case Kind::FixedArray: return elems[0].Canonical() + "[" + std::to_string(size) + "]";
        // Signatures spell a tuple as its member types in parentheses, without names or the word
        // tuple, as in "(address,uint256)[]" for an array of them.
        case Kind::Tuple: {
            std::string s = "(";
            for (std::size_t i = 0; i < elems.size(); ++i) s += (i ? "," : "") + elems[i].Canonical();
            return s + ")";
        }
    }
    return {};
}

Type Type::FromParam(const Json& param) {
    const std::string name = TextMember(param, "type");
    // Components matter only for tuples; when they are missing, ParseName receives null and
    // refuses the tuple.
    return ParseName(name, param.contains("components") ? param["components"] : Json());
}

std::vector<Type> TypesOf(const Json& params) {
    std::vector<Type> out;
    if (params.is_null()) return out;
    if (!params.is_array()) Fail("ABI parameters must be an array");
    for (const auto& p : params) out.push_back(Type::FromParam(p));
    return out;
}

Bytes Encode(const std::vector<Type>& types, const Json& values) { return EncodeTuple(types, values); }

Json Decode(const std::vector<Type>& types, const Bytes& data) { return DecodeTuple(types, data, 0, 0); }

// Returns a reference into abi, so abi must outlive it. The first match wins, which among
// overloads of one name is the earliest. An entry without a "type" counts as a function.
const Json& FindEntry(const Json& abi, const std::string& kind, const std::string& name) {
    if (!abi.is_array()) Fail("the contract's ABI is not an array");
    for (const auto& e : abi)
        if (e.is_object() && e.value("type", std::string("function")) == kind && e.value("name", std::string()) == name) return e;
    Fail("the contract's ABI has no " + kind + " \"" + name + "\"");
}

// Builds the text that is hashed, such as "transfer(address,uint256)". One extra space or a
// parameter name would give a different hash.
std::string Signature(const Json& entry) {
    std::string s = TextMember(entry, "name") + "(";
    const auto types = TypesOf(entry.contains("inputs") ? entry["inputs"] : Json());
    for (std::size_t i = 0; i < types.size(); ++i) s += (i ? "," : "") + types[i].Canonical();
    return s + ")";
}

Bytes EncodeCall(const Json& function, const Json& args) {
    const eth::Hash h = eth::Keccak256(Signature(function));
    // The first four hash bytes select the function. The arguments are encoded apart from them, so
    // offsets do not count these four; two static arguments of one word give 68 bytes in all.
    Bytes out(h.begin(), h.begin() + 4);
    Bytes body = Encode(TypesOf(function.contains("inputs") ? function["inputs"] : Json()), args);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Json DecodeOutputs(const Json& function, const Bytes& data) {
    return Decode(TypesOf(function.contains("outputs") ? function["outputs"] : Json()), data);
}

std::string EventTopic(const Json& event) { return "0x" + eth::ToHex(eth::Keccak256(Signature(event))); }

std::string TopicOf(const Type& type, const Json& value) {
    // For these types a topic carries a hash, not the encoded value. The types that pass encode to
    // exactly one word, which is what a topic holds.
    if (type.Dynamic() || type.kind == Kind::Tuple || type.kind == Kind::FixedArray)
        Fail("only value types can be matched as indexed values");
    return "0x" + eth::ToHex(EncodeValue(type, value));
}

// Joins the two halves of a log: indexed parameters come from the topics in declaration order, the
// rest from data. The result maps names to values, and an unnamed parameter goes under its index,
// "0" for the first.
Json DecodeLog(const Json& event, const Json& log) {
    if (!log.is_object() || !log.contains("topics") || !log["topics"].is_array() || !log.contains("data") || !log["data"].is_string())
        Fail("a log without topics or data");
    const Json& inputs = event.contains("inputs") ? event["inputs"] : Json::array();
    const Json& topics = log["topics"];
    const bool anonymous = event.value("anonymous", false);
    // Topic 0 holds the event's hash unless the event is anonymous, so indexed parameters start at
    // 1 or at 0.
    std::size_t topic = anonymous ? 0 : 1;
    if (!anonymous && (topics.empty() || topics[0] != EventTopic(event))) Fail("a log of another event");
    std::vector<Type> dataTypes;
    std::vector<std::string> dataNames;
    Json out = Json::object();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const Json& in = inputs[i];
        std::string name = in.value("name", std::string());
        if (name.empty()) name = std::to_string(i);
        Type t = Type::FromParam(in);
        if (in.value("indexed", false)) {
            if (topic >= topics.size() || !topics[topic].is_string()) Fail("a log with fewer topics than indexed parameters");
            const std::string text = topics[topic++].get<std::string>();
            if (t.Dynamic() || t.kind == Kind::Tuple || t.kind == Kind::FixedArray) {
                // The topic is a hash from which the value cannot be recovered, so its text is
                // handed on as it stands.
                out[name] = text;
            } else {
                Bytes word = eth::FromHex(text);
                if (word.size() != 32) Fail("a topic that is not 32 bytes");
                out[name] = DecodeValue(t, word, 0, 0, 0);
            }
        } else {
            dataTypes.push_back(std::move(t));
            dataNames.push_back(name);
            // A placeholder until the loop ends: the parameters kept in data share one set of
            // heads and offsets, so they can only be decoded together.
            out[name] = nullptr;
        }
    }
    Json values = Decode(dataTypes, eth::FromHex(log["data"].get<std::string>()));
    for (std::size_t i = 0; i < dataNames.size(); ++i) out[dataNames[i]] = values[i];
    return out;
}

std::int64_t ToInt64(const Json& value) {
    // A signed JSON integer already fits. An unsigned one takes the longer way, since 2^63 and
    // above must be refused.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    cpp_int v = ParseInteger(value);
    if (v > cpp_int(INT64_MAX) || v < cpp_int(INT64_MIN)) Fail("the value " + v.str() + " is outside signed 64 bits");
    return static_cast<std::int64_t>(v);
}

}  // namespace GCore::abi
