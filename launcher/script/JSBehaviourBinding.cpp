// Script binding of JSBehaviour: its fields, the wrap lookup and the public event handlers.
#include "core/script/Bind.h"
#include "launcher/JSBehaviour.h"
#include "presentation/sound/SoundPlayer.h"

namespace Client {

void BindJSBehaviour(script::Class<JSBehaviour>& c) {
    c.Destroyed([](const JSBehaviour& b) { return b.isDestroyed(); })
        .Field("JsModule", &JSBehaviour::JsModule)
        .Field("UpdateFunc", &JSBehaviour::UpdateFunc)
        .Field("EnableFunc", &JSBehaviour::EnableFunc)
        .Field("DisableFunc", &JSBehaviour::DisableFunc)
        .Field("AwakeFunc", &JSBehaviour::AwakeFunc)
        .Field("DestroyFunc", &JSBehaviour::DestroyFunc)
        .Field("OnTriggerEnterFunc", &JSBehaviour::OnTriggerEnterFunc)
        .Field("OnTriggerExitFunc", &JSBehaviour::OnTriggerExitFunc)
        .Property(
            "SoundPlayer", [](JSBehaviour& b) { return b.SoundPlayer.get(); },
            [](JSBehaviour& b, ::SoundPlayer* p) { b.SoundPlayer = engine::Ref<::SoundPlayer>(p); })
        .Method("OnEnable", &JSBehaviour::OnEnable)
        .Method("OnDisable", &JSBehaviour::OnDisable)
        .Method("OnDestroy", &JSBehaviour::OnDestroy);
}

}  // namespace Client
