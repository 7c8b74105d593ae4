// AndroidInterface: IPlatform over the Android side of the app. Each call takes the current
// activity from the engine's Android player and lets it go afterwards; it holds no state.
// sendMsg calls the activity method of the message's name with the JSON text of its object
// and never throws: a failure goes to the engine's error log and the caller is not told.
// NationName, isLowMemory and clipboard pass failures on. Main thread only.
#pragma once

#include "platform/native/IPlatform.h"
#include "platform/native/PlatformEnums.h"

class AndroidInterface final : public IPlatform {
public:
    void sendMsg(const std::string& funcName, const PlatformParas& paras) override;
    std::string adaptIp(const std::string& ipaddr) override { return ipaddr; }
    std::string DownLoadUrl() const override { return "android_download"; }
    std::string NationName() const override;
    int PlatformId() const override { return PIT_ANDORID; }
    std::string getStreamingEK() override { return ""; }
    void clipboard(const std::string& text) override;
    bool isLowMemory() override;
};
