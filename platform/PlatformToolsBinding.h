// Script binding of PlatformTools (table in PlatformToolsBinding.cpp).
#pragma once

#include <map>
#include <string>

namespace script {
template <class T>
class Class;
}

namespace Client {
class PlatformTools;
class ProductInfo;
struct OrderRecord;
void BindPlatformTools(script::Class<PlatformTools>& c);
void BindProductInfo(script::Class<ProductInfo>& c);
void BindOrderRecord(script::Class<OrderRecord>& c);
// The text-to-text map that showAdvertisement takes (System.Collections.Generic.Dictionary_String_String).
void BindStringMap(script::Class<std::map<std::string, std::string>>& c);
}  // namespace Client
