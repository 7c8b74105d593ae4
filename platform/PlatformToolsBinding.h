// Script binding of PlatformTools (table in PlatformToolsBinding.cpp).
#pragma once

namespace script {
template <class T>
class Class;
}

namespace Client {
class PlatformTools;
void BindPlatformTools(script::Class<PlatformTools>& c);
}  // namespace Client
