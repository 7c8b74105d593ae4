/*
 * Parses XML into a flat list of the root's child elements and turns such a list into the UI
 * toolkit's table of strings. UIPackage looks texts up in that table when it translates a
 * component's description.
 */
#include "engine/ui/Strings.h"

#include <stdexcept>

#include <pugixml.hpp>

#include "engine/ui/UIToolkit.h"

namespace engine::ui {

std::shared_ptr<XmlDocument> XmlDocument::parse(const std::string& text) {
    pugi::xml_document doc;
    const pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size());
    if (!r)
        throw std::runtime_error(std::string("the XML text does not parse: ") + r.description() + " at byte " +
                                 std::to_string(r.offset));
    const pugi::xml_node root = doc.document_element();
    if (!root) throw std::runtime_error("the XML text has no root element");
    auto out = std::make_shared<XmlDocument>();
    out->mRootName = root.name();
    for (const pugi::xml_node& n : root.children()) {
        // Comments and loose text under the root are nodes too; they are not elements.
        if (n.type() != pugi::node_element) continue;
        Element e;
        e.name = n.name();
        for (const pugi::xml_attribute& a : n.attributes()) e.attributes[a.name()] = a.value();
        // pugixml gives the first text child, or an empty text when there is none: "a<b/>c" yields
        // "a".
        e.text = n.text().get();
        out->mElements.push_back(std::move(e));
    }
    return out;
}

void StringsSource::setSource(const XmlDocument& xml) {
    // The table is built apart and then moved in whole, so no entry of the previous source
    // survives.
    std::map<std::string, std::string> table;
    for (const auto& e : xml.elements()) {
        if (e.name != "string") continue;
        auto name = e.attributes.find("name");
        if (name == e.attributes.end()) continue;
        table[name->second] = e.text;
    }
    UIToolkit::current().strings = std::move(table);
}

void StringsSource::clear() { UIToolkit::current().strings.clear(); }

std::optional<std::string> StringsSource::lookup(const std::string& key) {
    const auto& table = UIToolkit::current().strings;
    auto it = table.find(key);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::size_t StringsSource::size() { return UIToolkit::current().strings.size(); }

}  // namespace engine::ui
