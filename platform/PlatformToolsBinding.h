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
}  // namespace Client
