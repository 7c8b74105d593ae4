/*
 * Exposes a web request to scripts as properties without setters, plus two methods that look up a
 * response header and abort the request; no constructor is bound here.
 */
#include "core/script/bindings/WebRequestBinding.h"

#include "core/script/Bind.h"
#include "engine/Texture.h"
#include "engine/WebRequest.h"

namespace script {

void BindWebRequest(Class<engine::WebRequest>& c) {
    using W = engine::WebRequest;
    // The casts on responseCode and downloadedBytes fix the integer type that scripts see,
    // whatever width the engine's getters return.
    c.Property("url", [](W& w) { return w.url(); })
        .Property("method", [](W& w) { return w.method(); })
        .Property("isDone", &W::isDone)
        .Property("error", [](W& w) { return w.error(); })
        .Property("responseCode", [](W& w) { return int64_t(w.responseCode()); })
        .Property("downloadProgress", &W::downloadProgress)
        .Property("uploadProgress", &W::uploadProgress)
        .Property("downloadedBytes", [](W& w) { return uint64_t(w.downloadedBytes()); })
        .Property("data", [](W& w) { return w.data(); })
        .Property("text", &W::text)
        .Property("texture", &W::texture)
        .Method("GetResponseHeader", &W::responseHeader)
        .Method("Abort", &W::abort);
}

} // namespace script
