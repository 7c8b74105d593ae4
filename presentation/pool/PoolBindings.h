// Script bindings of the pool types (tables in PoolBindings.cpp).
#pragma once

#include <vector>

namespace script {
template <class T>
class Class;
class Object;
}

namespace Client {
class CachedComponent;
class Pool;
class PoolTask;
class PoolManager;
class PooledType;

// The pooled component type a script names (see PoolBindings.cpp); std::invalid_argument for
// any other value.
PooledType PooledTypeOf(const script::Object& tp);

void BindCachedComponent(script::Class<CachedComponent>& c);
void BindPool(script::Class<Pool>& c);
void BindPoolTask(script::Class<PoolTask>& c);
void BindPoolManager(script::Class<PoolManager>& c);
// The list readyDisposed hands scripts.
void BindCachedComponentList(script::Class<std::vector<CachedComponent*>>& c);
}  // namespace Client
