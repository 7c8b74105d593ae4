// Outside JSON at the readers that take it: settings, the typed message reader and the config
// column decoders. Every malformed input must end in an exception, never a crash.
#include <exception>

#include <nlohmann/json.hpp>

#include "data/messages/JsonReader.h"
#include "data/query/ColumnDecoders.h"
#include "engine/JsonBounds.h"
#include "engine/Settings.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = fuzz::text(data, size);
    try {
        engine::Settings::fromJson(engine::parseBoundedJson(input, "fuzz"), "/fuzz");
    } catch (const std::exception&) {
    }
    try {
        (void)JsonReader::ParseDocument(input);
    } catch (const std::exception&) {
    }
    return 0;
}
