/*
 * Answers questions about the host from POSIX calls, environment variables and one small file
 * under the engine's persistent path. Failed lookups turn into fallback values such as "localhost"
 * or Unknown instead of exceptions. The language override, the recorded addresses and the
 * identifiers cached by root live in function-local statics, so the whole process shares them,
 * with no lock around them. A language query tries the override first, then the environment, and
 * passes the text it finds to languageOfLocale.
 */
#include "engine/SystemInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "engine/Engine.h"

namespace engine {

namespace {

std::optional<SystemLanguage>& languageOverride() {
    static std::optional<SystemLanguage> l;
    return l;
}

std::vector<std::string>& opened() {
    static std::vector<std::string> urls;
    return urls;
}

// Decides whether text read from the identifier file can be kept. Empty text, 31 digits or a
// single uppercase "A" all fail, and deviceUniqueIdentifier then makes a new identifier.
bool isDeviceId(const std::string& s) {
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string newDeviceId() {
    std::random_device rd;
    static const char* kHex = "0123456789abcdef";
    std::string id;
    // Each draw gives one digit. The generator's range is a multiple of 16, so the remainder
    // favours no digit, and 32 digits of 4 bits make 128 bits.
    for (int i = 0; i < 32; ++i) id += kHex[rd() % 16];
    return id;
}

}  // namespace

const char* systemLanguageName(SystemLanguage l) {
    switch (l) {
        case SystemLanguage::English: return "English";
        case SystemLanguage::ChineseSimplified: return "ChineseSimplified";
        case SystemLanguage::ChineseTraditional: return "ChineseTraditional";
        case SystemLanguage::Japanese: return "Japanese";
        case SystemLanguage::Korean: return "Korean";
        case SystemLanguage::French: return "French";
        case SystemLanguage::German: return "German";
        case SystemLanguage::Spanish: return "Spanish";
        case SystemLanguage::Portuguese: return "Portuguese";
        case SystemLanguage::Russian: return "Russian";
        case SystemLanguage::Italian: return "Italian";
        case SystemLanguage::Thai: return "Thai";
        case SystemLanguage::Vietnamese: return "Vietnamese";
        case SystemLanguage::Indonesian: return "Indonesian";
        case SystemLanguage::Turkish: return "Turkish";
        case SystemLanguage::Arabic: return "Arabic";
        // Leaves the switch to share the final return with values outside the enumeration. Without
        // a default label, a compiler can still warn when a new enumerator has no case.
        case SystemLanguage::Unknown: break;
    }
    return "Unknown";
}

SystemLanguage languageOfLocale(const std::string& locale) {
    std::string l;
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char can hold for non-ASCII bytes.
    for (char c : locale) l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Cuts at the first separator: "de_DE.UTF-8" gives "de", and a text without separators is
    // taken whole. The "zh" branch searches the full text instead, so "zh_TW.UTF-8" is Traditional
    // through "tw", while "zh_CN.UTF-8" falls to Simplified.
    const std::string lang = l.substr(0, l.find_first_of("_-.@"));
    if (lang == "zh") {
        const bool traditional = l.find("tw") != std::string::npos || l.find("hk") != std::string::npos ||
                                 l.find("mo") != std::string::npos || l.find("hant") != std::string::npos;
        return traditional ? SystemLanguage::ChineseTraditional : SystemLanguage::ChineseSimplified;
    }
    static const std::map<std::string, SystemLanguage> kCodes = {
        {"en", SystemLanguage::English},    {"ja", SystemLanguage::Japanese},   {"ko", SystemLanguage::Korean},
        {"fr", SystemLanguage::French},     {"de", SystemLanguage::German},     {"es", SystemLanguage::Spanish},
        {"pt", SystemLanguage::Portuguese}, {"ru", SystemLanguage::Russian},    {"it", SystemLanguage::Italian},
        {"th", SystemLanguage::Thai},       {"vi", SystemLanguage::Vietnamese}, {"id", SystemLanguage::Indonesian},
        {"tr", SystemLanguage::Turkish},    {"ar", SystemLanguage::Arabic},
    };
    auto it = kCodes.find(lang);
    return it == kCodes.end() ? SystemLanguage::Unknown : it->second;
}

std::string SystemInfo::deviceUniqueIdentifier() {
    // Keyed by root, so engines with different persistent paths get different identifiers. Calls
    // without a root share the entry for the empty key, which keeps their identifier stable until
    // the process ends.
    static std::map<std::string, std::string> byRoot;
    const Engine* eng = Engine::tryCurrent();
    const std::string root = eng ? eng->persistentPath() : std::string();
    if (auto it = byRoot.find(root); it != byRoot.end()) return it->second;
    std::string id;
    if (!root.empty()) {
        const std::filesystem::path file = std::filesystem::path(root) / ".device_id";
        std::ifstream in(file);
        // A file that cannot be opened leaves id empty, so a first run and a damaged file take the
        // same path below.
        std::getline(in, id);
        if (!isDeviceId(id)) {
            id = newDeviceId();
            std::error_code ec;
            // The error code overload keeps a directory failure from throwing. A failed write is
            // not reported either; the identifier then lasts through the cache alone.
            std::filesystem::create_directories(root, ec);
            std::ofstream out(file, std::ios::trunc);
            out << id << "\n";
        }
    } else {
        id = newDeviceId();
    }
    byRoot[root] = id;
    return id;
}

std::string SystemInfo::deviceName() {
    char name[256] = {};
    // Passing one byte less than the zeroed buffer keeps a terminator at the end even if the host
    // name is cut to fit.
    if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
    return name;
}

std::string SystemInfo::deviceModel() {
    struct utsname u {};
    if (uname(&u) != 0) return "unknown";
    return std::string(u.sysname) + " " + u.machine;
}

SystemLanguage SystemInfo::systemLanguage() {
    if (languageOverride()) return *languageOverride();
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // A variable that is set but empty is passed over. The first non-empty one decides even
        // when its language is not recognised: LC_ALL="C" gives Unknown although LANG may be
        // "de_DE.UTF-8".
        const char* v = std::getenv(var);
        if (v && *v) return languageOfLocale(v);
    }
    return SystemLanguage::Unknown;
}

void SystemInfo::setSystemLanguage(std::optional<SystemLanguage> language) { languageOverride() = language; }

void SystemInfo::openURL(const std::string& url) { opened().push_back(url); }

// Returns the live list, not a snapshot: later openURL calls show up in it and may invalidate
// iterators and references to its elements.
const std::vector<std::string>& SystemInfo::openedURLs() { return opened(); }

}  // namespace engine
