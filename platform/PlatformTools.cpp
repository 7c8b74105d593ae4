#include "platform/PlatformTools.h"

#include <stdexcept>
#include <typeinfo>

#include "launcher/delivery/GameChannel.h"
#include "platform/native/AndroidInterface.h"

namespace Client {

namespace {

int32_t channelOf(const std::any& a) {
    if (const auto* c = std::any_cast<GameChannel>(&a)) return static_cast<int32_t>(*c);
    if (const auto* i = std::any_cast<int32_t>(&a)) return *i;
    if (const auto* l = std::any_cast<int64_t>(&a)) {
        if (*l < INT32_MIN || *l > INT32_MAX) throw std::invalid_argument("PlatformTools.initialize: the channel is not a 32-bit integer");
        return static_cast<int32_t>(*l);
    }
    throw std::invalid_argument(std::string("PlatformTools.initialize: the channel must be a GameChannel, not ") +
                                (a.has_value() ? a.type().name() : "nothing"));
}

std::string textOf(const ManagerParas& paras, std::size_t i) {
    if (paras.size() <= i || !paras[i].has_value()) return {};
    if (const auto* s = std::any_cast<std::string>(&paras[i])) return *s;
    if (const auto* c = std::any_cast<const char*>(&paras[i])) return *c ? *c : "";
    throw std::invalid_argument("PlatformTools.initialize: the update address must be a text");
}

}  // namespace

engine::Ref<PlatformTools> PlatformTools::sInstance;

PlatformTools::PlatformTools() = default;
PlatformTools::~PlatformTools() = default;

PlatformTools::PlatformTools(const PlatformTools& other)
    : ComponentOf(other),
      PlatformUid(other.PlatformUid),
      PlatformSession(other.PlatformSession),
      PlatformChannel(other.PlatformChannel) {}

PlatformTools* PlatformTools::Instance() { return sInstance.get(); }

int32_t PlatformTools::PlatformId() const {
    if (PlatformName() == PLATFORM_ANDROID) return 1;
    if (PlatformName() == PLATFORM_IOS) return 2;
    return 0;
}

void PlatformTools::initialize(const ManagerParas& paras) {
    // Both arguments are checked before anything changes.
    const int32_t channel = paras.empty() ? throw std::invalid_argument("PlatformTools.initialize: no channel")
                                          : channelOf(paras[0]);
    const std::string url = textOf(paras, 1);
    sInstance = engine::Ref<PlatformTools>(this);
    if (PlatformName() != PLATFORM_ANDROID) return;
    mPlatform = std::make_unique<AndroidInterface>();
    isUpdating = true;
    mPlatform->init(std::to_string(channel), url);
}

}  // namespace Client
