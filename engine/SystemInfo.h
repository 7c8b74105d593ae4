// The device as the engine describes it: a stable unique identifier, its name and model,
// the system language, and opening an address with the system.
//
// The identifier is 32 lowercase hexadecimal digits made once per install: it is kept in
// the file ".device_id" under the persistent root (kept only in memory when there is no
// root or the file cannot be written) and reads the same for the life of that install. The
// name is the host name, the model the system name and machine ("Linux x86_64"). The system
// language comes from the locale environment (LC_ALL, LC_MESSAGES, LANG, first set wins)
// unless a language was set; an unknown or "C" locale gives Unknown. openURL records the
// address (a headless host has no browser to hand it to). Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

enum class SystemLanguage : int32_t {
    Unknown = 0,
    English = 1,
    ChineseSimplified = 2,
    ChineseTraditional = 3,
    Japanese = 4,
    Korean = 5,
    French = 6,
    German = 7,
    Spanish = 8,
    Portuguese = 9,
    Russian = 10,
    Italian = 11,
    Thai = 12,
    Vietnamese = 13,
    Indonesian = 14,
    Turkish = 15,
    Arabic = 16,
};

// The enumeration's member name ("English"); "Unknown" for a value that is no member.
const char* systemLanguageName(SystemLanguage l);
// The language of a locale text such as "de_DE.UTF-8" or "zh-Hant".
SystemLanguage languageOfLocale(const std::string& locale);

class SystemInfo {
public:
    static std::string deviceUniqueIdentifier();
    static std::string deviceName();
    static std::string deviceModel();
    static SystemLanguage systemLanguage();
    // Replaces the locale's language; nullopt goes back to the locale.
    static void setSystemLanguage(std::optional<SystemLanguage> language);

    static void openURL(const std::string& url);
    static const std::vector<std::string>& openedURLs();
};

}  // namespace engine
