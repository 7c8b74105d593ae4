// A JSON text column of a config table, read by every column decoder: int maps and lists,
// and messages and message lists of every element type the tables use. A map gives each key
// once; a message the decoders accept must read back from its wire form.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>

#include "data/messages/MessageParser.h"
#include "data/query/ColumnDecoders.h"
#include "data/query/DBParser.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

// The message types that config columns hold (V3 columns and message lists), from the tables.
const std::vector<const Descriptor*>& ElementTypes() {
    static const std::vector<const Descriptor*> types = [] {
        DBParser::Init();
        std::set<const Descriptor*> found;
        for (const auto& table : *DBParser::Tables())
            for (int i = 0; i < table.type->field_count(); ++i) {
                const FieldDescriptor* f = table.type->field(i);
                if (f->type() == FieldDescriptor::TYPE_MESSAGE && !f->is_map()) found.insert(f->message_type());
            }
        return std::vector<const Descriptor*>(found.begin(), found.end());
    }();
    return types;
}

void ReadsBack(const Descriptor* type, const std::string& wire) {
    try {
        (void)MessageParser::For(type).ParseFrom(wire);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz: a decoded %s does not read back: %s\n", type->full_name().c_str(), e.what());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzz::text(data, size);
    try {
        std::set<int32_t> keys;
        for (const auto& [key, value] : ColumnDecoders::IntMap("fuzz", text)) {
            (void)value;
            if (!keys.insert(key).second) {
                std::fprintf(stderr, "fuzz: map key %d given twice\n", key);
                std::abort();
            }
        }
    } catch (const std::exception&) {
    }
    try {
        (void)ColumnDecoders::IntList("fuzz", text);
    } catch (const std::exception&) {
    }
    if (const auto key = ColumnDecoders::MapKey(text)) {
        if (ColumnDecoders::MapKey(std::to_string(*key)) != key) {
            std::fprintf(stderr, "fuzz: map key %d does not read back\n", *key);
            std::abort();
        }
    }
    for (const Descriptor* type : ElementTypes()) {
        try {
            ReadsBack(type, ColumnDecoders::Message("fuzz", text, type));
        } catch (const std::exception&) {
        }
        try {
            for (const std::string& wire : ColumnDecoders::MessageList("fuzz", text, type)) ReadsBack(type, wire);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
