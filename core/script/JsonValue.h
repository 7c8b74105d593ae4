// A JSON value as scripts see it: a plain script value parsed from the host's JSON on each
// read, and a script value turned back into JSON (by JSON.stringify) on each write. Bind a
// nlohmann::json member through a Property whose getter returns and setter takes JsonValue.
#pragma once

#include <js/JSON.h>

#include <nlohmann/json.hpp>

#include <string>

#include "core/script/Convert.h"

namespace script {

struct JsonValue {
    nlohmann::json value;
};

template <>
struct Convert<JsonValue, void> {
    static bool Is(JSContext*, JS::HandleValue) { return true; }
    static JsonValue From(JSContext* cx, JS::HandleValue v) {
        JS::RootedValue value(cx, v);
        JS::RootedObject noReplacer(cx);
        std::u16string text;
        auto append = [](const char16_t* buf, uint32_t len, void* data) {
            static_cast<std::u16string*>(data)->append(buf, len);
            return true;
        };
        Check(JS_Stringify(cx, &value, noReplacer, JS::NullHandleValue, append, &text));
        if (text.empty()) return {};  // undefined and functions have no JSON form
        JS::RootedString s(cx, JS_NewUCStringCopyN(cx, text.data(), text.size()));
        Check(s != nullptr);
        return {nlohmann::json::parse(detail::ToUtf8(cx, s))};
    }
    static void To(JSContext* cx, const JsonValue& j, JS::MutableHandleValue out) {
        const std::string text = j.value.dump();
        JS::RootedString s(cx, JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(text.data(), text.size())));
        Check(s != nullptr);
        Check(JS_ParseJSON(cx, s, out));
    }
};

}  // namespace script
