#pragma once
// Script bindings of the download side: Client.OBBUtil (static members; absent paths are
// null). Call once at start-up, before the first script environment is made; repeated calls
// do nothing. Main thread only.

namespace Client {

void RegisterDeliveryTypes();

}  // namespace Client
