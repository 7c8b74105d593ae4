// Enumerations of the platform bridge that host code names. Scripts pass both as plain
// integers, so neither is a bound type.
#pragma once

#include <cstdint>

// Which device family a platform id stands for (PlatformTools::PlatformId). The Android
// spelling is the one the Android side and stored records already use.
enum PlatformIdType : int32_t {
    PIT_ANDORID = 1,
    PIT_IOS = 2,
};

namespace Client {

// Why a user record changed, for PlatformTools::userUpdate.
enum UserUpdateType : int32_t {
    UUT_ENTER_GAME = 0,
    UUT_LEVEL_UP = 1,
    UUT_CREATE_USER = 2,
};

}  // namespace Client
