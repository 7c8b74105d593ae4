/*
 * Gives each constructed or copied object the next id from one atomic counter starting at 1.
 */
#include "engine/Object.h"

#include <atomic>

namespace engine {

namespace {
std::atomic<std::int64_t> gNextId{1};
}

Object::Object() : mId(gNextId.fetch_add(1)) {}

Object::Object(const Object& other)
    : std::enable_shared_from_this<Object>(), mName(other.mName), mId(gNextId.fetch_add(1)) {}

}  // namespace engine
