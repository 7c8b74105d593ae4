// The XML strings source of the UI.
#include <exception>

#include "engine/ui/Strings.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto doc = engine::ui::XmlDocument::parse(fuzz::text(data, size));
        if (doc) {
            engine::ui::StringsSource::setSource(*doc);
            engine::ui::StringsSource::clear();
        }
    } catch (const std::exception&) {
        // setSource may throw before the clear in the try block is reached; clearing here keeps
        // one input's strings out of the next run.
        engine::ui::StringsSource::clear();
    }
    return 0;
}
