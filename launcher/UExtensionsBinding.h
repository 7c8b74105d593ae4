// Script types of the helper statics: UExtensions, Defines and RayCastPara (global names).
#pragma once

namespace script {
template <class T> class Class;
}

namespace Client {

class UExtensions;
class Defines;
class RayCastPara;

void BindUExtensions(script::Class<UExtensions>& c);
void BindDefines(script::Class<Defines>& c);
void BindRayCastPara(script::Class<RayCastPara>& c);
void RegisterUExtensionsTypes();

}  // namespace Client
