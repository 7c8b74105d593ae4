// IPlatform: the platform interface PlatformTools talks to the device's side of the app
// through. Messages are a name and one JSON object whose members keep their insertion order.
// The only implementation is AndroidInterface. Main thread only.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

using PlatformParas = nlohmann::ordered_json;

class IPlatform {
public:
    static constexpr const char* PC_INIT = "init";
    static constexpr const char* PC_SHOW_DIALOG = "showDialog";
    static constexpr const char* PC_PAY = "pay";
    static constexpr const char* PC_CHECK_RECORDS = "checkRecords";
    static constexpr const char* PC_DELETE_RECORDS = "deleteRecords";
    static constexpr const char* PC_GET_PRODUCT_INFOS = "getProductInfos";
    static constexpr const char* PC_LOGIN = "login";
    static constexpr const char* PC_LOGOUT = "logout";
    static constexpr const char* PC_USER_UPDATE = "userUpdate";
    static constexpr const char* PC_JOIN_GROUP = "joinGroup";
    static constexpr const char* PC_TRACE_EVT = "traceEvent";

    virtual ~IPlatform() = default;

    // Delivers one message; paras is a JSON object.
    virtual void sendMsg(const std::string& funcName, const PlatformParas& paras) = 0;
    virtual std::string adaptIp(const std::string& ipaddr) = 0;
    virtual std::string DownLoadUrl() const = 0;
    virtual std::string NationName() const = 0;
    virtual int PlatformId() const = 0;
    virtual std::string getStreamingEK() = 0;
    virtual void clipboard(const std::string& text) = 0;
    virtual bool isLowMemory() = 0;

    // Sends "init" with "channel_id" then "check_update".
    void init(const std::string& channel_id, const std::string& updateurl);
};
