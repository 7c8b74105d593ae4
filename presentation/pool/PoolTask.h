// PoolTask: one pending asynchronous request for a pooled copy, a slot of the pool
// manager's request ring. Slots are made once and reused; a served slot is cleared
// (callback, path and type none, handing false) and keeps its last aid.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "presentation/pool/Pool.h"

namespace Client {

class PoolTask {
public:
    using Callback = std::function<void(CachedComponent*)>;

    PoolTask() = default;

    std::string path;
    Callback callback;
    // The pool id the request waits for.
    int32_t aid = 0;
    // A load for this request is running.
    bool handing = false;
    PooledType type;

    void clear() {
        callback = nullptr;
        path.clear();
        type = PooledType();
        handing = false;
    }
};

}  // namespace Client
