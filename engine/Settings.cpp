/*
 * Turns a JSON file into checked settings and back. load() parses the text and hands it to
 * fromJson(), which starts from the defaults, overlays the members that are present, checks them
 * and resolves the folders last. Keys live in two places: a process-wide table of declared
 * defaults and each object's own overrides, which key() and toJson() join. A key may be overridden
 * before it is declared, but must be declared by the time key() asks for it.
 */
#include "engine/Settings.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "engine/JsonBounds.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// Shared by the whole process. The lock guards this table only, not the mKeys of a Settings
// object.
struct KeyTable {
    std::mutex lock;
    std::map<std::string, std::string> defaults;
};

// The function-local static is built on first use, so static initialisers in other source files
// can declare keys whatever order they run in.
KeyTable& keyTable() {
    static KeyTable t;
    return t;
}

// Keys of the start-up records. The launch record's salt and the server configuration's
// digest must match the files shipped in the package, so both are settings of the build.
const bool gDeclared = [] {
    Settings::declareKey("serverConfigKey", "Rw7TqbLd2HvN0pXe");
    Settings::declareKey("launchRecordSalt", "gh.batc.salt-2024");
    Settings::declareKey("serverConfigDigest", "");
    return true;
}();

// Joins a relative p to base and folds the dots by text alone, without following links: base
// "/srv/game" with "../data" gives "/srv/data". An empty p stays empty instead of turning into the
// base folder, and an absolute p ignores base.
std::string resolve(const std::string& base, const std::string& p) {
    if (p.empty()) return p;
    fs::path path(p);
    if (path.is_absolute() || base.empty()) return path.lexically_normal().string();
    return (fs::path(base) / path).lexically_normal().string();
}

// An absent member leaves out untouched, which is how defaults survive. A present null is not
// absent: it fails the conversion and throws. Targets of type int go to the overload below.
template <class T>
void readMember(const nlohmann::json& obj, const char* member, T& out, const std::string& where) {
    auto it = obj.find(member);
    if (it == obj.end()) return;
    try {
        out = it->template get<T>();
    } catch (const nlohmann::json::exception&) {
        throw std::runtime_error("settings " + where + ": member \"" + member + "\" has the wrong type");
    }
}

// An integer member must be an integral JSON number in int's range: 1.9 is not read as 1, and
// 1e300 never reaches a float-to-int conversion.
void readMember(const nlohmann::json& obj, const char* member, int& out, const std::string& where) {
    auto it = obj.find(member);
    if (it == obj.end()) return;
    // Tested first so that a text value is reported as a wrong type, while a fraction or an
    // oversized number gets the range message.
    if (!it->is_number()) throw std::runtime_error("settings " + where + ": member \"" + member + "\" has the wrong type");
    const std::optional<int> v = integralInt(*it);
    if (!v) throw std::runtime_error("settings " + where + ": member \"" + member + "\" must be an integer in range");
    out = *v;
}

}  // namespace

// These are the words fromJson() accepts, so both lists must change together or a saved file would
// no longer load. The last return covers values outside the enum.
const char* reachabilityName(NetworkReachability r) {
    switch (r) {
    case NetworkReachability::NotReachable: return "none";
    case NetworkReachability::ViaCarrier: return "carrier";
    case NetworkReachability::ViaLocalArea: return "lan";
    }
    return "lan";
}

// Fixes the default folders against the working directory at construction, so a later change of
// directory does not move them.
Settings::Settings() {
    (void)gDeclared;
    packageRoot = resolve(fs::current_path().string(), "package");
    persistentRoot = resolve(fs::current_path().string(), "persistent");
    android.storageFolder = resolve(fs::current_path().string(), "external");
}

void Settings::declareKey(const std::string& name, const std::string& defaultValue) {
    auto& t = keyTable();
    std::lock_guard g(t.lock);
    // emplace keeps the first entry, so repeating a declaration with the same default has no
    // effect, and a conflicting one throws with the first default still in place.
    auto [it, inserted] = t.defaults.emplace(name, defaultValue);
    if (!inserted && it->second != defaultValue)
        throw std::logic_error("settings key \"" + name + "\" declared twice with different defaults");
}

std::string Settings::key(const std::string& name) const {
    {
        auto& t = keyTable();
        std::lock_guard g(t.lock);
        // The declaration is checked before the override, so a name found only in the file's keys
        // still throws.
        auto d = t.defaults.find(name);
        if (d == t.defaults.end()) throw std::out_of_range("settings key \"" + name + "\" is not declared");
        auto v = mKeys.find(name);
        return v != mKeys.end() ? v->second : d->second;
    }
}

Settings Settings::fromJson(const nlohmann::json& j, const std::string& baseFolder) {
    const std::string where = baseFolder.empty() ? "(memory)" : baseFolder;
    if (!j.is_object()) throw std::runtime_error("settings " + where + ": the top level must be a JSON object");
    requireJsonDepth(j, "settings " + where);
    Settings s;
    // Folders are held here as written until the base is known. The constructor has already
    // resolved its own against the working directory, so reading into s directly would leave an
    // absent member pointing there instead of under baseFolder.
    std::string pkg = "package", per = "persistent", reach = "lan";
    readMember(j, "packageRoot", pkg, where);
    readMember(j, "persistentRoot", per, where);
    readMember(j, "caFile", s.caFile, where);
    readMember(j, "reachability", reach, where);
    readMember(j, "inspectorPort", s.inspectorPort, where);
    readMember(j, "memoryMB", s.memoryMB, where);
    readMember(j, "mobilePlatform", s.mobilePlatform, where);
    readMember(j, "chainRpcTimeoutMs", s.chainRpcTimeoutMs, where);
    if (s.chainRpcTimeoutMs <= 0)
        throw std::runtime_error("settings " + where + ": chainRpcTimeoutMs must be above 0");
    readMember(j, "inspector", s.inspector, where);
    if (auto it = j.find("limits"); it != j.end()) s.limits = Limits::fromJson(*it, where);
    if (s.inspectorPort < 0 || s.inspectorPort > 65535)
        throw std::runtime_error("settings " + where + ": inspectorPort must lie in 0..65535");
    // The match is exact, so "LAN" throws; an absent member keeps the initial "lan" and passes.
    if (reach == "none") s.reachability = NetworkReachability::NotReachable;
    else if (reach == "carrier") s.reachability = NetworkReachability::ViaCarrier;
    else if (reach == "lan") s.reachability = NetworkReachability::ViaLocalArea;
    else throw std::runtime_error("settings " + where + ": reachability must be none, carrier or lan");
    // Each side is read on its own: {"width": 1080} alone gives 1080 by the default 1334, and the
    // size check then covers the combined result.
    if (auto it = j.find("screen"); it != j.end()) {
        if (!it->is_object()) throw std::runtime_error("settings " + where + ": member \"screen\" must be an object");
        readMember(*it, "width", s.screenWidth, where);
        readMember(*it, "height", s.screenHeight, where);
        readMember(*it, "fullScreen", s.fullScreen, where);
        if (s.screenWidth <= 0 || s.screenHeight <= 0)
            throw std::runtime_error("settings " + where + ": screen size must be positive");
    }
    // Set outside the block so that the default folder is also resolved against base when the file
    // has no android object.
    std::string storageFolder = "external";
    if (auto it = j.find("android"); it != j.end()) {
        if (!it->is_object()) throw std::runtime_error("settings " + where + ": member \"android\" must be an object");
        readMember(*it, "storageState", s.android.storageState, where);
        readMember(*it, "storageFolder", storageFolder, where);
        readMember(*it, "packageName", s.android.packageName, where);
        readMember(*it, "versionCode", s.android.versionCode, where);
    }
    if (auto it = j.find("gameSdk"); it != j.end()) {
        if (!it->is_object()) throw std::runtime_error("settings " + where + ": member \"gameSdk\" must be an object");
        readMember(*it, "initSucceeds", s.gameSdk.initSucceeds, where);
        readMember(*it, "deviceId", s.gameSdk.deviceId, where);
        readMember(*it, "installId", s.gameSdk.installId, where);
        readMember(*it, "ssId", s.gameSdk.ssId, where);
        readMember(*it, "userUniqueId", s.gameSdk.userUniqueId, where);
        readMember(*it, "errorCode", s.gameSdk.errorCode, where);
        readMember(*it, "errorMessage", s.gameSdk.errorMessage, where);
        readMember(*it, "ageLimitTips", s.gameSdk.ageLimitTips, where);
    }
    if (auto it = j.find("keys"); it != j.end()) {
        if (!it->is_object()) throw std::runtime_error("settings " + where + ": member \"keys\" must be an object");
        // Names nobody has declared yet are accepted, since their declaration may come after
        // loading.
        for (auto& [k, v] : it->items()) {
            if (!v.is_string()) throw std::runtime_error("settings " + where + ": key \"" + k + "\" must be a text");
            s.mKeys[k] = v.get<std::string>();
        }
    }
    std::string base = baseFolder.empty() ? fs::current_path().string() : baseFolder;
    s.packageRoot = resolve(base, pkg);
    s.persistentRoot = resolve(base, per);
    s.android.storageFolder = resolve(base, storageFolder);
    if (!s.caFile.empty()) s.caFile = resolve(base, s.caFile);
    return s;
}

Settings Settings::load(const std::string& path) {
    fs::path p(path);
    // Made absolute before taking the parent, because a bare "settings.json" has an empty parent
    // path; this way its base is the working directory.
    std::string base = fs::absolute(p).parent_path().string();
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        // A file that exists but cannot be opened is an error, so that a permission problem does
        // not silently give the defaults. A missing file goes through fromJson() with an empty
        // object, which still resolves the folders against base.
        if (fs::exists(p)) throw std::runtime_error("settings " + path + ": cannot be read");
        return fromJson(nlohmann::json::object(), base);
    }
    std::stringstream ss;
    ss << in.rdbuf();
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(ss.str());
    } catch (const nlohmann::json::parse_error& e) {
        throw std::runtime_error("settings " + path + ": malformed JSON (" + e.what() + ")");
    }
    return fromJson(j, base);
}

// Folders are written as resolved, not as first spelled: "package" loaded from "/srv/game" is
// saved as "/srv/game/package", so moving the saved file does not move its folders.
nlohmann::ordered_json Settings::toJson() const {
    nlohmann::ordered_json j;
    j["packageRoot"] = packageRoot;
    j["persistentRoot"] = persistentRoot;
    j["caFile"] = caFile;
    j["reachability"] = reachabilityName(reachability);
    j["screen"] = {{"width", screenWidth}, {"height", screenHeight}, {"fullScreen", fullScreen}};
    j["android"] = {{"storageState", android.storageState},
                    {"storageFolder", android.storageFolder},
                    {"packageName", android.packageName},
                    {"versionCode", android.versionCode}};
    j["inspectorPort"] = inspectorPort;
    j["memoryMB"] = memoryMB;
    j["mobilePlatform"] = mobilePlatform;
    j["chainRpcTimeoutMs"] = chainRpcTimeoutMs;
    j["gameSdk"] = {{"initSucceeds", gameSdk.initSucceeds}, {"deviceId", gameSdk.deviceId},
                    {"installId", gameSdk.installId},       {"ssId", gameSdk.ssId},
                    {"userUniqueId", gameSdk.userUniqueId}, {"errorCode", gameSdk.errorCode},
                    {"errorMessage", gameSdk.errorMessage}, {"ageLimitTips", gameSdk.ageLimitTips}};
    j["inspector"] = inspector;
    limits.toJson(j["limits"]);
    nlohmann::ordered_json keys = nlohmann::ordered_json::object();
    {
        auto& t = keyTable();
        std::lock_guard g(t.lock);
        // Walks the declared names, so overrides of undeclared keys are not written. A default
        // written here becomes an override on the next load, and a later change to the declared
        // default will not reach that file.
        for (auto& [name, def] : t.defaults) {
            auto v = mKeys.find(name);
            keys[name] = v != mKeys.end() ? v->second : def;
        }
    }
    j["keys"] = keys;
    return j;
}

void Settings::save(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("settings " + path + ": cannot be written");
    out << toJson().dump(2) << "\n";
    if (!out) throw std::runtime_error("settings " + path + ": cannot be written");
}

}  // namespace engine
