// Script binding of PlatformTools (the members built so far).
#include "platform/PlatformToolsBinding.h"

#include <any>
#include <map>
#include <stdexcept>
#include <string>

#include "core/net/AESEncryptor.h"
#include "core/script/Bind.h"
#include "engine/Component.h"
#include "core/script/bindings/ContainerBinding.h"
#include "launcher/delivery/GameChannel.h"
#include "launcher/script/JsonValue.h"
#include "platform/PlatformTools.h"
#include "platform/native/IPlatform.h"

namespace Client {

// Registers the script names of PlatformTools. Members whose signature suits scripts are bound by
// pointer, while lambdas adapt the rest: static queries such as DeviceId take an unused instance
// so that scripts reach them through the manager, and reboot and shutDown drop their arguments.
// PlatformName has no instance parameter, and its unary plus turns the lambda into a plain
// function pointer, the same form as Instance. paySuccCallback is given a getter instead of a
// Field, since pay is what sets it.
void BindPlatformTools(script::Class<PlatformTools>& c) {
    c.Base<engine::Component>()
        .Destroyed([](const PlatformTools& p) { return p.isDestroyed(); })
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
        // paras[0]: the channel (a GameChannel value), paras[1]: the update address.
        .Self("initialize",
              [](PlatformTools& p, const script::ObjectArray& paras) {
                  // Rebuilds the script array as ManagerParas, where position carries the meaning:
                  // the channel has to stay at index 0 and the address at index 1. An empty array
                  // stays empty, and initialize then throws for the missing channel.
                  ManagerParas native;
                  if (!paras.empty()) {
                      const script::Object& channel = paras[0];
                      if (channel.Is<double>()) {
                          const double v = channel.As<double>();
                          // The round trip through int32_t detects fractions: 3.0 comes back as
                          // 3.0 and is accepted, while 2.5 comes back as 2.0 and throws.
                          if (v != double(int32_t(v))) throw std::invalid_argument("PlatformTools.initialize: the channel is not a 32-bit integer");
                          native.emplace_back(static_cast<GameChannel>(int32_t(v)));
                      } else if (channel.Is<int64_t>()) {
                          // Passed on at full width because channelOf does the 32-bit range check
                          // for this type.
                          native.emplace_back(channel.As<int64_t>());
                      } else {
                          // An empty value keeps the channel's place, so an address still lands at
                          // index 1. channelOf rejects it later with the message that the channel
                          // must be a GameChannel, "not nothing".
                          native.emplace_back();
                      }
                  }
                  if (paras.size() > 1) {
                      // Null becomes an empty entry, which textOf reads as "", the same as leaving
                      // the address out. Another kind throws here, before initialize is called, so
                      // the manager is unchanged. With a text as channel and a number as address,
                      // it is therefore the address error that is reported.
                      if (paras[1].IsNull()) native.emplace_back();
                      else if (paras[1].Is<std::string>()) native.emplace_back(paras[1].As<std::string>());
                      else throw std::invalid_argument("PlatformTools.initialize: the update address must be a text");
                  }
                  // Entries past the second are not copied, so extra script arguments have no
                  // effect.
                  p.initialize(native);
              })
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
        // Instance members for scripts, as every query of the manager but the platform name.
        .Property("DeviceId", [](PlatformTools&) { return PlatformTools::DeviceId(); })
        .Property("DeviceName", [](PlatformTools&) { return PlatformTools::DeviceName(); })
        .Property("DevModel", [](PlatformTools&) { return PlatformTools::DevModel(); })
        .Property("Platform", [](PlatformTools& p) { return p.Platform(); })
        .Property("UniqueID", &PlatformTools::UniqueID)
        .Method("platformLogined", &PlatformTools::platformLogined)
        .Property("Nation", &PlatformTools::Nation)
        .Self("language", [](PlatformTools&) { return PlatformTools::language(); })
        .Property("DownLoadUrl", &PlatformTools::DownLoadUrl)
        .Property("IsLowMemory", &PlatformTools::IsLowMemory)
        .Method("adaptIp", &PlatformTools::adaptIp)
        .Method("clipboard", &PlatformTools::clipboard)
        .Method("getProduct", &PlatformTools::getProduct)
        .Method("gotProductsByInfo", &PlatformTools::gotProductsByInfo)
        .Method("streamingEncryptor", &PlatformTools::streamingEncryptor);
}

// Lets scripts create an empty product, fill it through update or updateParas and hand it to
// gotProductsByInfo, which files it under its Id at that moment, so the product has to be filled
// first. update writes the script value out as JSON text and parses it again, because
// ProductInfo::update is given an ordered_json here, as it is in gotProducts; the cost grows with
// the size of the value.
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
        .Self("update", [](ProductInfo& p, JsonValue data) { p.update(nlohmann::ordered_json::parse(data.value.dump())); })
        .Method("updateParas", &ProductInfo::updateParas);
}

// Binds the record as plain data: scripts create it without arguments and reach both members
// directly as fields, with no check in between.
void BindOrderRecord(script::Class<OrderRecord>& c) {
    c.Ctor<>().Field("orderId", &OrderRecord::orderId).Field("commodityId", &OrderRecord::commodityId);
}

}  // namespace Client
