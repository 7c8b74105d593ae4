// The UI toolkit's XML reader (pugixml) and its strings source: the translations that UI
// package texts are taken from when their items are built (UIPackage.h).
//
// Strings source XML:
//   <resources>
//     <string name="loading.title">Loading</string>
//     ...
//   </resources>
// The root element's name is not checked; every "string" element directly under it with a
// "name" attribute gives one entry (the element's text, entities decoded); a later entry
// with the same name replaces the earlier one. The source belongs to the UI toolkit
// (UIToolkit.h). Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine::ui {

class XmlDocument {
public:
    // Throws std::runtime_error naming the fault and its byte offset when the text is not
    // well-formed XML or has no root element.
    static std::shared_ptr<XmlDocument> parse(const std::string& text);

    struct Element {
        std::string name;
        std::map<std::string, std::string> attributes;
        std::string text;
    };
    const std::string& rootName() const { return mRootName; }
    // The root's child elements, in document order.
    const std::vector<Element>& elements() const { return mElements; }

private:
    std::string mRootName;
    std::vector<Element> mElements;
};

class StringsSource {
public:
    // Replaces the whole source with the entries of the document.
    static void setSource(const XmlDocument& xml);
    static void clear();
    static std::optional<std::string> lookup(const std::string& key);
    static std::size_t size();
};

}  // namespace engine::ui
