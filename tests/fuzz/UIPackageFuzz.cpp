// UI package descriptions: loaded, then every component item built.
#include <exception>

#include "engine/Asset.h"
#include "engine/Limits.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIToolkit.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietEngine();
    // Every component of an input is built; a small element budget keeps each run short
    // while still reaching the limit's own path.
    static const bool budget = [] {
        engine::Limits l = engine::limits();
        l.uiElements = 5000;
        engine::setLimits(l);
        return true;
    }();
    (void)budget;
    const std::string description = fuzz::text(data, size);
    try {
        auto& p = engine::ui::UIPackage::addPackage("fuzz", [&](const std::string& name, const std::string& ext,
                                                                engine::ui::ResourceType) {
            engine::ui::LoadedResource r;
            if (ext == ".json")
                r.asset = std::make_shared<engine::TextAsset>(std::vector<std::uint8_t>(description.begin(), description.end()));
            return r;
        });
        for (const auto& item : p.items()) {
            try {
                if (item->type == engine::ui::PackageItemType::Component) (void)p.createObject(item->name);
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
    try {
        engine::ui::UIPackage::removeAllPackages();
    } catch (const std::exception&) {
    }
    return 0;
}
