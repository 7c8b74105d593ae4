// Script bindings of the pool types (tables in PoolBindings.cpp).
#pragma once

namespace script {
template <class T>
class Class;
}

namespace Client {
class CachedComponent;
class Pool;
class PoolTask;
class PoolManager;

void BindCachedComponent(script::Class<CachedComponent>& c);
void BindPool(script::Class<Pool>& c);
void BindPoolTask(script::Class<PoolTask>& c);
void BindPoolManager(script::Class<PoolManager>& c);
}  // namespace Client
