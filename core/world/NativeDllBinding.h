#pragma once
// The script binding of NativeDll (every entry point under its own name; see the .cpp for how
// arrays, callbacks and kept addresses are adapted for scripts).

namespace script {
template <class T> class Class;
}

namespace GCore {
class NativeDll;
void BindNativeDll(script::Class<NativeDll>& c);
}  // namespace GCore
