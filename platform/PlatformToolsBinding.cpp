// Script binding of PlatformTools (the members built so far).
#include "platform/PlatformToolsBinding.h"

#include <string>

#include "core/net/AESEncryptor.h"
#include "core/script/Bind.h"
#include "platform/PlatformTools.h"

namespace Client {

void BindPlatformTools(script::Class<PlatformTools>& c) {
    c.Destroyed([](const PlatformTools& p) { return p.isDestroyed(); })
        .Constant("PLATFORM_ANDROID", std::string(PlatformTools::PLATFORM_ANDROID))
        .Constant("PLATFORM_IOS", std::string(PlatformTools::PLATFORM_IOS))
        .Constant("PLATFORM_WIN", std::string(PlatformTools::PLATFORM_WIN))
        .Constant("PLATFORM_MAC", std::string(PlatformTools::PLATFORM_MAC))
        .Constant("PLATFORM_WEB", std::string(PlatformTools::PLATFORM_WEB))
        .Constant("PLATFORM_LINUX", std::string(PlatformTools::PLATFORM_LINUX))
        .Property("Instance", &PlatformTools::Instance)
        .Property("PlatformName", +[]() { return PlatformTools::PlatformName(); })
        .Property("PlatformId", &PlatformTools::PlatformId)
        .Field("PlatformUid", &PlatformTools::PlatformUid)
        .Field("PlatformSession", &PlatformTools::PlatformSession)
        .Field("PlatformChannel", &PlatformTools::PlatformChannel)
        .Field("isUpdating", &PlatformTools::isUpdating)
        .Field("updateProgress", &PlatformTools::updateProgress)
        .Field("loginSuccCallback", &PlatformTools::loginSuccCallback)
        .Property("paySuccCallback", [](PlatformTools& p) { return p.paySuccCallback; })
        .Self("reboot", [](PlatformTools& p, const script::ObjectArray&) { p.reboot({}); })
        .Self("shutDown", [](PlatformTools& p, const script::ObjectArray&) { p.shutDown({}); })
        .Method("login", &PlatformTools::login)
        .Method("logout", &PlatformTools::logout)
        .Method("showUserInfo", &PlatformTools::showUserInfo)
        .Method("showDialog", &PlatformTools::showDialog)
        .Method("pay", &PlatformTools::pay)
        .Method("userUpdate", &PlatformTools::userUpdate)
        .Method("joinGroup", &PlatformTools::joinGroup)
        .Method("trackEvent", &PlatformTools::trackEvent)
        .Method("showAdvertisement", &PlatformTools::showAdvertisement)
        .Method("checkRecords", &PlatformTools::checkRecords)
        .Method("deleteRecords", &PlatformTools::deleteRecords)
        .Method("onPaySuccess", &PlatformTools::onPaySuccess)
        .Method("dealPlatformMsg", &PlatformTools::dealPlatformMsg)
        .Property("DeviceId", +[]() { return PlatformTools::DeviceId(); })
        .Property("DeviceName", +[]() { return PlatformTools::DeviceName(); })
        .Property("DevModel", +[]() { return PlatformTools::DevModel(); })
        .Property("UniqueID", &PlatformTools::UniqueID)
        .Method("platformLogined", &PlatformTools::platformLogined)
        .Property("Nation", &PlatformTools::Nation)
        .Method("language", +[]() { return PlatformTools::language(); })
        .Property("DownLoadUrl", &PlatformTools::DownLoadUrl)
        .Property("IsLowMemory", &PlatformTools::IsLowMemory)
        .Method("adaptIp", &PlatformTools::adaptIp)
        .Method("clipboard", &PlatformTools::clipboard)
        .Method("getProduct", &PlatformTools::getProduct)
        .Method("gotProductsByInfo", &PlatformTools::gotProductsByInfo)
        .Method("streamingEncryptor", &PlatformTools::streamingEncryptor);
}

void BindProductInfo(script::Class<ProductInfo>& c) {
    c.Ctor<>()
        .Property("Id", &ProductInfo::Id)
        .Property("Price", &ProductInfo::Price)
        .Property("LocalePrice", [](ProductInfo& p) { return p.LocalePrice(); })
        .Property("Title", [](ProductInfo& p) { return p.Title(); })
        .Property("Desc", [](ProductInfo& p) { return p.Desc(); })
        .Property("LocalRawPrice", [](ProductInfo& p) { return p.LocalRawPrice(); })
        .Property("PriceSymbol", [](ProductInfo& p) { return p.PriceSymbol(); })
        .Property("PriceDesc", &ProductInfo::PriceDesc)
        .Method("updateParas", &ProductInfo::updateParas);
}

void BindOrderRecord(script::Class<OrderRecord>& c) {
    c.Ctor<>().Field("orderId", &OrderRecord::orderId).Field("commodityId", &OrderRecord::commodityId);
}

}  // namespace Client
