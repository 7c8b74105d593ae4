#pragma once
// Script bindings of the download side: Client.SafeWWW (constructor with the stall limit and
// attempts as optional arguments; Error null until the first attempt) and Client.OBBUtil (its
// public constructor does nothing; the rest is static; absent paths are null). Call once at
// start-up, before the first script environment is made; repeated calls do nothing. Main
// thread only.

namespace script {
template <class T> class Class;
}

namespace Client {

class SafeWWW;

void BindSafeWWW(script::Class<SafeWWW>& c);
void RegisterDeliveryTypes();

}  // namespace Client
