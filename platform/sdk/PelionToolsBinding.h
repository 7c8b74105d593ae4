// Script binding of PelionTools (table in PelionToolsBinding.cpp).
#pragma once

namespace script {
template <class T>
class Class;
}

namespace Client {
class PelionTools;
void BindPelionTools(script::Class<PelionTools>& c);
}  // namespace Client
