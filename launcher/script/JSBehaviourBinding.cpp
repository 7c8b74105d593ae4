// Script binding of JSBehaviour: its fields, the wrap lookup and the public event handlers.
#include "core/script/Bind.h"
#include "engine/Component.h"
#include "launcher/JSBehaviour.h"
#include "presentation/scene/ComponentsWrap.h"
#include "presentation/sound/SoundPlayer.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace Client {

namespace {

// A null pointer becomes an empty script::Object, so an unset slot keeps its place in the array
// that AllWraps returns. Otherwise the host reference carries an owner made from the wrap together
// with the pointer.
script::Object objectOf(ComponentsWrap* wrap) {
    if (!wrap) return script::Object();
    return script::Object(script::detail::MakeHostRef<ComponentsWrap>(script::detail::SharedOwner(wrap), wrap));
}

}  // namespace

// Gives scripts a dictionary-like view for reading: none of these members adds or removes an
// entry.
void BindWrapMap(script::Class<WrapMap>& c) {
    c.Property("Count", [](WrapMap& m) { return static_cast<int32_t>(m.size()); })
        .Self("ContainsKey", [](WrapMap& m, std::string key) { return m.count(key) != 0; })
        .Self("get_Item",
              [](WrapMap& m, std::string key) -> ComponentsWrap* {
                  // find is used because operator[] would insert an empty entry for an unknown
                  // key.
                  auto it = m.find(key);
                  if (it == m.end())
                      throw std::out_of_range("The given key '" + key + "' was not present in the dictionary.");
                  return it->second.get();
              })
        .Property("Keys", [](WrapMap& m) {
            std::vector<std::string> keys;
            for (const auto& entry : m) keys.push_back(entry.first);
            return keys;
        });
}

// AllWraps and SoundPlayer go through accessors because their members hold engine::Ref: a read
// takes out the raw pointer, a write builds a new Ref. WrapDict has no setter.
void BindJSBehaviour(script::Class<JSBehaviour>& c) {
    c.Base<engine::Component>()
        .Destroyed([](const JSBehaviour& b) { return b.isDestroyed(); })
        .Field("JsModule", &JSBehaviour::JsModule)
        .Field("UpdateFunc", &JSBehaviour::UpdateFunc)
        .Field("EnableFunc", &JSBehaviour::EnableFunc)
        .Field("DisableFunc", &JSBehaviour::DisableFunc)
        .Field("AwakeFunc", &JSBehaviour::AwakeFunc)
        .Field("DestroyFunc", &JSBehaviour::DestroyFunc)
        .Field("OnTriggerEnterFunc", &JSBehaviour::OnTriggerEnterFunc)
        .Field("OnTriggerExitFunc", &JSBehaviour::OnTriggerExitFunc)
        .Property(
            "AllWraps",
            [](JSBehaviour& b) {
                // The array is built anew at each read, so a script that changes it must assign it
                // back to change the component.
                script::ObjectArray out;
                for (const auto& w : b.AllWraps) out.push_back(objectOf(w.get()));
                return out;
            },
            [](JSBehaviour& b, script::ObjectArray wraps) {
                // The new slots are gathered aside, so a bad element throws while b.AllWraps still
                // holds its old content.
                std::vector<engine::Ref<ComponentsWrap>> slots;
                for (const auto& w : wraps) {
                    // A value that is no host reference gives nullptr, and the next check accepts
                    // that only for a null. So [wrap, null] fills two slots, while [wrap, 5]
                    // throws.
                    ComponentsWrap* wrap = w.Is<script::HostRef>() ? w.As<script::HostRef>().As<ComponentsWrap>() : nullptr;
                    if (!wrap && !w.IsNull()) throw std::invalid_argument("AllWraps holds ComponentsWrap objects or null");
                    slots.push_back(engine::Ref<ComponentsWrap>(wrap));
                }
                b.AllWraps = std::move(slots);
            })
        .Method("GetWrap", &JSBehaviour::GetWrap)
        .Property("WrapDict", [](JSBehaviour& b) { return b.WrapDict(); })
        .Property(
            "SoundPlayer", [](JSBehaviour& b) { return b.SoundPlayer.get(); },
            [](JSBehaviour& b, ::SoundPlayer* p) { b.SoundPlayer = engine::Ref<::SoundPlayer>(p); })
        .Method("OnEnable", &JSBehaviour::OnEnable)
        .Method("OnDisable", &JSBehaviour::OnDisable)
        .Method("OnDestroy", &JSBehaviour::OnDestroy);
}

}  // namespace Client
