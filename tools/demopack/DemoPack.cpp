/*
 * Turns a demo folder, described by its demo.json, into the files a game host starts from and the
 * files a content server offers as an update. run parses the command line, loads a Demo and calls
 * packPackage for the current content version or packContent for the newer one. Both empty their
 * output folder first, then use writeBundles, which records each bundle in a BundleSet for the
 * manifest, and buildConfigDb, which makes the database from message types and SQL. Passwords come
 * from the demo's server configuration. Errors travel as exceptions until run turns them into exit
 * codes.
 */
#include "tools/demopack/DemoPack.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "core/net/AESEncryptor.h"
#include "core/storage/DBPool.h"
#include "core/world/F64.h"
#include "core/world/NativeDll.h"
#include "data/messages/MessageParser.h"
#include "data/messages/Messages.h"
#include "data/query/DBParser.h"
#include "engine/BundleFormat.h"
#include "engine/Png.h"
#include "engine/Settings.h"
#include "engine/Zip.h"
#include "foundation/Md5Hex.h"
#include "tools/assetpak/AudioImport.h"
#include "tools/assetpak/Packer.h"
#include "tools/records/RecordWriter.h"

namespace fs = std::filesystem;

namespace demopack {

namespace {

nlohmann::json readJson(const fs::path& path) {
    const Bytes bytes = readFile(path);
    try {
        return nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::parse_error& e) {
        // The parser's text quotes the input, which may hold passwords.
        throw std::runtime_error(path.string() + " is not valid JSON (at byte " + std::to_string(e.byte) + ")");
    }
}

std::string textOf(const fs::path& path) {
    const Bytes b = readFile(path);
    return std::string(b.begin(), b.end());
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Every regular file below folder, by its relative path with "/" separators, sorted.
std::map<std::string, fs::path> filesBelow(const fs::path& folder) {
    std::map<std::string, fs::path> files;
    if (!fs::is_directory(folder)) throw std::runtime_error("no folder " + folder.string());
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // The test follows links, so a link to a file counts; linked folders are not entered.
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).generic_string()] = entry.path();
    }
    return files;
}

// Finds the tables by trying: a message type for which ParseFields throws out_of_range is left
// out. The list is computed at the first call and kept for the whole process, in the descriptor's
// order; buildConfigDb makes that call after DBParser::Init.
const std::vector<std::string>& configTables() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (int i = 0; i < DataReflection::Descriptor()->message_type_count(); ++i) {
            const auto* type = DataReflection::Descriptor()->message_type(i);
            try {
                DBParser::ParseFields(type);
            } catch (const std::out_of_range&) {
                continue;  // a value message embedded in others, without a table
            }
            n.push_back(type->name());
        }
        return n;
    }();
    return names;
}

// contains is false for anything but an object, so a document of the wrong shape gives this same
// message. serverConfig calls it just for the check and drops the result.
std::string text(const nlohmann::json& j, const char* member, const std::string& where) {
    if (!j.contains(member) || !j[member].is_string())
        throw std::runtime_error(where + ": \"" + member + "\" must be a text");
    return j[member].get<std::string>();
}

// One bundle of text assets, "assets/bundleassets/<folder>/<file>".
Bytes textBundle(const std::string& name, const std::string& folder, const std::map<std::string, Bytes>& files) {
    engine::BundleWriter w(name);
    for (const auto& [file, bytes] : files) w.addText("assets/bundleassets/" + folder + "/" + file, bytes);
    return w.finish();
}

// Writes a bundle below the platform folder and remembers it for the manifest.
struct BundleSet {
    fs::path platformFolder;
    std::vector<std::string> files;

    // Bundles must be written through here: one written directly with writeFile would be missing
    // from the manifest.
    void put(const std::string& name, const Bytes& bytes) {
        const fs::path file = platformFolder / name;
        writeFile(file, bytes);
        files.push_back(file.string());
    }
    // Works from the recorded paths, not from bytes kept in memory, so call it after the last put
    // and while the files still exist.
    Bytes manifest(const std::string& platform) const {
        return assetpak::packManifest(engine::toLowerAscii(platform), files);
    }
};

// A meadow-green gradient for the loading screen, 75 x 134 (a tenth of the design size).
Bytes background() {
    const int w = 75, h = 134;
    Bytes rgba(static_cast<std::size_t>(w * h * 4));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[static_cast<std::size_t>((y * w + x) * 4)];
            // The largest values stay within a byte: at y = 133 red is 40 + 33 = 73 and green 120
            // + 66 = 186, and at x = 74 blue is 60 + 24 = 84. A larger picture or steeper slope
            // could wrap round.
            p[0] = static_cast<uint8_t>(40 + y / 4);
            p[1] = static_cast<uint8_t>(120 + y / 2);
            p[2] = static_cast<uint8_t>(60 + x / 3);
            p[3] = 255;
        }
    }
    return engine::encodePng(w, h, rgba);
}

// The start scene with its launcher; noUpdate set makes every launcher skip the update.
nlohmann::json startScene(const Demo& demo, bool noUpdate) {
    nlohmann::json scene = readJson(demo.file("startScene"));
    if (noUpdate) {
        // Looks at the components of the root objects only, not at those of nested children. A
        // launcher without "fields" gets that member created by the assignment.
        for (auto& root : scene.at("roots"))
            if (root.contains("components"))
                for (auto& c : root["components"])
                    if (c.value("type", "") == "GameLaunch") c["fields"]["NoUpdate"] = true;
    }
    return scene;
}

// The sound files a template names ({"asset": "....wav"}) are made here, not committed: a short
// run of footsteps, each a decaying low thud.
constexpr int kStepRate = 22050;

std::vector<float> footsteps() {
    constexpr int kSteps = 2;
    constexpr double kStepSeconds = 0.25;
    // 22050 * 0.25 = 5512.5 is cut to 5512 samples a step, so the clip has 11024.
    const int perStep = static_cast<int>(kStepRate * kStepSeconds);
    std::vector<float> samples(static_cast<size_t>(perStep) * kSteps);
    for (size_t i = 0; i < samples.size(); ++i) {
        // The remainder restarts t at 0 for each step. The sine starts at zero there, and by the
        // end of a step the decay has reached exp(-7.5), about 0.0006, so the steps join without a
        // click.
        const double t = static_cast<double>(i % perStep) / kStepRate;
        samples[i] = static_cast<float>(0.6 * std::exp(-t * 30.0) * std::sin(2.0 * 3.14159265358979 * 90.0 * t));
    }
    return samples;
}

// Walks the whole document and collects lower-cased sound paths; the set drops repeats. An object
// counts as a reference only when "asset" is its single member and a text; with further members it
// is walked like any other object, and its plain texts add nothing.
void soundsNamed(const nlohmann::json& j, std::set<std::string>& out) {
    if (j.is_object()) {
        if (j.size() == 1 && j.contains("asset") && j["asset"].is_string()) {
            const std::string path = engine::toLowerAscii(j["asset"].get<std::string>());
            if (assetpak::isSoundFile(path)) out.insert(path);
            return;
        }
        for (const auto& [key, v] : j.items()) soundsNamed(v, out);
    } else if (j.is_array()) {
        for (const auto& v : j) soundsNamed(v, out);
    }
}

// The bundles of one content version, written below platformFolder.
BundleSet writeBundles(const Demo& demo, const fs::path& platformFolder, bool newerVersion, bool noUpdate) {
    // The empty cdn value does not matter here, as only "pwd_ast" is read from the configuration.
    const nlohmann::json conf = demo.serverConfig("");
    BundleSet set{platformFolder, {}};
    set.put("javascript.assetpak", scriptBundle(demo.modules(newerVersion), text(conf, "pwd_ast", "server configuration")));

    std::map<std::string, Bytes> contracts;
    for (const auto& [rel, path] : filesBelow(demo.file("contracts"))) contracts[rel] = readFile(path);
    // The contract files need an address file directly in their folder under one of these three
    // names; one in a subfolder has a longer key and does not count.
    if (!contracts.count("addr.json") && !contracts.count("addr.txt") && !contracts.count("addr"))
        throw std::runtime_error(demo.file("contracts").string() + " has no \"addr\" file");
    set.put("contracts/demo.assetpak", textBundle("contracts/demo.assetpak", "contracts", contracts));

    for (const auto& [key, floor] : demo.spec.at("navmeshes").items()) {
        // Only the bundle name is lower-cased: key "Hall" gives navmesh/hall.assetpak holding the
        // asset "Hall.bytes".
        const std::string name = "navmesh/" + engine::toLowerAscii(key) + ".assetpak";
        set.put(name, textBundle(name, "navmesh", {{key + ".bytes", buildNavBlob(readJson(demo.folder / floor.get<std::string>()))}}));
    }

    {
        engine::BundleWriter w("prefabs/init.assetpak");
        w.addTemplate("assets/bundleassets/prefabs/init.prefab", readJson(demo.file("initTemplate")));
        set.put("prefabs/init.assetpak", w.finish());
    }
    // Pooled unit templates, one bundle per template path, named as the pools load them.
    if (demo.spec.contains("unitTemplates")) {
        for (const auto& [path, file] : demo.spec.at("unitTemplates").items()) {
            const std::string name = engine::toLowerAscii(path) + engine::kBundleExtension;
            engine::BundleWriter w(name);
            const auto prefab = readJson(demo.folder / file.get<std::string>());
            w.addTemplate("assets/bundleassets/" + engine::toLowerAscii(path) + ".prefab", prefab);
            std::set<std::string> clips;
            soundsNamed(prefab, clips);
            // Clips go into the same bundle as the template that names them, and each gets the
            // same generated footsteps whatever its name.
            for (const auto& clip : clips)
                assetpak::addAsset(w, clip, engine::AssetType::AudioClip, assetpak::encodeWav(footsteps(), kStepRate, 1));
            set.put(name, w.finish());
        }
    }
    // The host's built-in screens: the UI package "buildin" and the loading screen's picture.
    {
        engine::BundleWriter w("ui/buildin.assetpak");
        w.addText("assets/ui/buildin.json", readFile(demo.file("ui")));
        set.put("ui/buildin.assetpak", w.finish());
    }
    {
        engine::BundleWriter w("textures/common_bg.assetpak");
        w.addTexture("assets/textures/common_bg.png", background());
        set.put("textures/common_bg.assetpak", w.finish());
    }
    {
        engine::BundleWriter w("shader.assetpak");
        w.addText("assets/bundleassets/shader/readme.txt", bytesOf("Shared assets every scene uses.\n"));
        set.put("shader.assetpak", w.finish());
    }
    {
        engine::BundleWriter w("scenes/start.assetpak");
        w.addScene("assets/bundleassets/scenes/start.scene", startScene(demo, noUpdate));
        set.put("scenes/start.assetpak", w.finish());
    }
    return set;
}

void resetFolder(const fs::path& folder) {
    std::error_code ec;
    // Deletes everything below the folder, including files this program did not write. A folder
    // that does not exist yet is no error, so a first run passes.
    fs::remove_all(folder, ec);
    if (ec) throw std::runtime_error("cannot empty " + folder.string() + ": " + ec.message());
    fs::create_directories(folder);
}

}  // namespace

// ---- Demo ----

Demo Demo::load(const fs::path& folder) {
    Demo d;
    d.folder = folder;
    d.spec = readJson(folder / "demo.json");
    // Checks presence only, so that a missing member is reported by name before any output folder
    // is emptied. A member of the wrong type still fails later, where it is read.
    for (const char* member : {"platform", "launchRecord", "content", "newer", "navmeshes", "contracts", "scripts",
                               "configRows", "update", "serverConfig", "ui", "startScene", "initTemplate"}) {
        if (!d.spec.contains(member)) throw std::runtime_error((folder / "demo.json").string() + " has no \"" + member + "\"");
    }
    // The update archive is named after "content" and stored under "newer", so the two must differ
    // and rise: 3 and 4 pass, 4 and 4 do not.
    if (d.newer() <= d.content())
        throw std::runtime_error((folder / "demo.json").string() + ": \"newer\" must be above \"content\"");
    return d;
}

std::string Demo::platform() const { return spec.at("platform").get<std::string>(); }
// The same name picks the deployment in serverConfig and the folder below "assets" in packContent,
// so changing the launch record's "host" moves both.
std::string Demo::group() const { return spec.at("launchRecord").value("host", "local"); }
int Demo::content() const { return spec.at("content").get<int>(); }
int Demo::newer() const { return spec.at("newer").get<int>(); }

// Follows a dotted name through nested objects: "update.scripts" has its dot at 6, so the first
// round enters "update" and the second, from position 7, reads "scripts". The text found there is
// taken relative to the demo folder.
fs::path Demo::file(const std::string& specMember) const {
    const nlohmann::json* j = &spec;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = specMember.find('.', start);
        const std::string part = specMember.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!j->contains(part)) throw std::runtime_error("demo.json has no \"" + specMember + "\"");
        j = &(*j)[part];
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return folder / j->get<std::string>();
}

// Reads the file anew on each call and changes only the returned copy, so the demo's own file
// keeps its cdn value.
nlohmann::json Demo::serverConfig(const std::string& cdn) const {
    nlohmann::json conf = readJson(file("serverConfig"));
    const std::string where = file("serverConfig").string();
    // Callers index these members with [] on a const document, which is undefined behaviour in
    // nlohmann::json when the key is missing; this check is what lets them do so.
    for (const char* key : {"pwd_data_db", "pwd_prof_db", "pwd_ast", "proj_name"}) text(conf, key, where);
    if (!conf.contains("group") || !conf["group"].contains(group()))
        throw std::runtime_error(where + " has no group \"" + group() + "\"");
    // Must be a reference, or the cdn value set below would be lost with a copy.
    nlohmann::json& deployment = conf["group"][group()];
    if (!deployment.contains("en_networks") || !deployment["en_networks"].is_array())
        throw std::runtime_error(where + ": the deployment needs \"en_networks\", a list of network names");
    deployment["cdn"] = cdn;
    return conf;
}

// Scripts are keyed by lower-cased relative path, so "Launch.js" is found as "launch.js", and two
// files that differ only in case become one entry. Files of the update folder are added second and
// replace those of the same key; the others carry over from the current version.
Modules Demo::modules(bool newerVersion) const {
    Modules m;
    auto add = [&m](const fs::path& folder) {
        for (const auto& [rel, path] : filesBelow(folder)) {
            // The comparison is case-sensitive: a file ending in ".JS" is left out.
            if (path.extension() != ".js") continue;
            m[engine::toLowerAscii(rel)] = readFile(path);
        }
    };
    add(file("scripts"));
    if (newerVersion) add(file("update.scripts"));
    for (const char* entry : {"gi.js", "launch.js"}) {
        if (!m.count(entry)) throw std::runtime_error(file("scripts").string() + " has no entry module " + entry);
    }
    return m;
}

// ---- Pieces ----

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test matters, because buffered bytes may fail to reach the disk only
    // then. A failed open is caught by the same test, since the stream keeps its error state.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Makes one square metre quad for each cell outside the holes, gives the triangles to the
// navigation library and returns the built mesh as bytes.
Bytes buildNavBlob(const nlohmann::json& floor) {
    using GCore::F64;
    const auto size = floor.at("size");
    const int sx = size.at(0).get<int>(), sz = size.at(1).get<int>();
    // The upper limit keeps the indices well inside int32: 512 * 512 quads of 4 vertices are
    // 1048576 vertices.
    if (sx < 1 || sz < 1 || sx > 512 || sz > 512) throw std::runtime_error("navigation floor size must be 1 to 512 metres");
    auto inHole = [&floor](int x, int z) {
        for (const auto& h : floor.value("holes", nlohmann::json::array())) {
            // A hole is x0, z0, x1, z1 with the far edges excluded: 2, 2, 4, 3 removes the cells
            // (2,2) and (3,2). Holes may overlap or reach past the floor.
            if (x >= h.at(0).get<int>() && z >= h.at(1).get<int>() && x < h.at(2).get<int>() && z < h.at(3).get<int>())
                return true;
        }
        return false;
    };
    std::vector<F64> verts;
    std::vector<int32_t> tris;
    for (int z = 0; z < sz; ++z) {
        for (int x = 0; x < sx; ++x) {
            if (inHole(x, z)) continue;
            // verts holds three numbers a vertex, so after the first quad its size is 12 and base
            // is 4, giving the triangles 4 5 6 and 4 6 7. Neighbouring quads repeat their shared
            // corners instead of sharing indices.
            const int32_t base = static_cast<int32_t>(verts.size() / 3);
            // The corner order gives both triangles the same winding, with normals towards +Y;
            // reversing it would turn the floor upside down.
            for (auto [vx, vz] : {std::pair{x, z}, {x, z + 1}, {x + 1, z + 1}, {x + 1, z}})
                verts.insert(verts.end(), {F64(vx), F64(0), F64(vz)});
            tris.insert(tris.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
    }
    if (tris.empty()) throw std::runtime_error("navigation floor has no walkable quad");
    int64_t radius = F64(floor.value("agentRadius", 0.5f)).val;
    int64_t height = F64(floor.value("agentHeight", 2.0f)).val;
    int64_t tile = F64(floor.value("tileSize", 12.0f)).val;
    int64_t cell = F64(floor.value("cellSize", 0.3f)).val;
    void* mesh = GCore::NativeDll::buildSimple(verts, static_cast<int32_t>(verts.size() / 3), tris,
                                               static_cast<int32_t>(tris.size() / 3), radius, height, tile, cell);
    if (mesh == nullptr) throw std::runtime_error("the navigation mesh was not built: " + GCore::NativeDll::lastError());
    // Frees the mesh on every way out, including the throws below. It is set up after the null
    // test, so dispose never gets a null mesh from here.
    struct Dispose {
        void* m;
        ~Dispose() { GCore::NativeDll::dispose(m); }
    } dispose{mesh};
    // The first call passes an empty buffer just to learn the size; the second fills a buffer of
    // exactly that size and must report the same number.
    const int32_t n = GCore::NativeDll::dump(mesh, {});
    if (n <= 0) throw std::runtime_error("the navigation mesh cannot be written: " + GCore::NativeDll::lastError());
    Bytes blob(static_cast<std::size_t>(n));
    if (GCore::NativeDll::dump(mesh, blob) != n)
        throw std::runtime_error("the navigation mesh changed size while written");
    return blob;
}

// Always builds from nothing: the old file is removed first, because the plain "create table"
// statements would fail on tables that already exist.
void buildConfigDb(const fs::path& path, const std::string& password, const std::vector<fs::path>& sqlFiles) {
    std::error_code ec;
    fs::remove(path, ec);
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    DBParser::Init();
    GCore::DBPool db;
    db.InitDB(path.string(), false, password, 0, 100000);
    try {
        for (const auto& name : configTables()) {
            const auto* type = DataReflection::Descriptor()->FindMessageTypeByName(name);
            // Columns come from the message type itself, so a changed message changes the table
            // here, and the SQL files must follow it.
            db.NoQuery("create table " + name + "(" + DBParser::ParseFields(type) + ");");
        }
        // The files run in the order given, after all tables exist. The order matters to
        // packContent, whose upgrade script works on the rows inserted before it.
        for (const auto& sql : sqlFiles) {
            try {
                db.NoQuery(textOf(sql));
            } catch (const std::runtime_error& e) {
                throw std::runtime_error(sql.string() + ": " + e.what());
            }
        }
        db.Close();
    } catch (...) {
        // Releases the database before passing the error on; a partly filled file may remain at
        // path.
        db.Dispose();
        throw;
    }
}

// Encrypts each module on its own, so only contents are hidden and asset names stay readable:
// "gi.js" is stored as "assets/bundleassets/javascript/gi.js.bytes".
Bytes scriptBundle(const Modules& modules, const std::string& keyText) {
    const AESEncryptor cipher(keyText);
    engine::BundleWriter w("javascript.assetpak");
    for (const auto& [key, source] : modules)
        w.addText("assets/bundleassets/javascript/" + key + ".bytes", cipher.AESEncrypt(source));
    return w.finish();
}

// ---- Package and content ----

PackageResult packPackage(const Demo& demo, const PackageOptions& options) {
    // Tested before resetFolder, which deletes whatever the path names.
    if (options.out.empty()) throw std::invalid_argument("the package folder is not given");
    resetFolder(options.out);
    const engine::Settings settings;  // the host's defaults: salt and configuration key
    const fs::path platformFolder = options.out / demo.platform();

    records::Items items;
    // nlohmann::json iterates its members sorted by key, so the record's order does not follow
    // demo.json. A value that is not a text throws.
    for (const auto& [key, value] : demo.spec.at("launchRecord").items()) items.emplace_back(key, value.get<std::string>());
    writeFile(options.out / "batc", bytesOf(records::SignLaunchRecord(items, settings.key("launchRecordSalt"))));

    const nlohmann::json conf = demo.serverConfig(options.cdn);
    // The sealed bytes are kept because the digest below is taken over them, exactly as written,
    // and not over the readable configuration.
    const Bytes sealed = records::SealServerConfig(conf, settings.key("serverConfigKey"));
    writeFile(options.out / "server_conf.conf", sealed);

    writeFile(platformFolder / "version.txt", bytesOf(std::to_string(demo.content())));
    buildConfigDb(platformFolder / "data.db", conf["pwd_data_db"].get<std::string>(), {demo.file("configRows")});
    const BundleSet set = writeBundles(demo, platformFolder, false, options.noUpdate);
    // The manifest is a file named like its folder. It covers the bundles put by writeBundles;
    // version.txt and data.db are written outside the set and are not in it.
    writeFile(platformFolder / demo.platform(), set.manifest(demo.platform()));

    PackageResult result{CoreExtensions::CalMD5(sealed)};
    if (!options.settings.empty()) {
        // Only what differs from the host's defaults; gamehost gives the storage roots.
        nlohmann::ordered_json host = {{"inspectorPort", 0},
                                       {"keys", {{"serverConfigDigest", result.serverConfigDigest}}}};
        // Made absolute so that the host finds the file from any working directory.
        if (!options.caFile.empty()) host["caFile"] = fs::absolute(options.caFile).string();
        writeFile(options.settings, bytesOf(host.dump(2) + "\n"));
    }
    return result;
}

void packContent(const Demo& demo, const fs::path& out) {
    if (out.empty()) throw std::invalid_argument("the content folder is not given");
    resetFolder(out);
    const std::string platform = demo.platform();
    const std::string from = std::to_string(demo.content());
    const std::string newer = std::to_string(demo.newer());
    const fs::path root = out / "assets" / demo.group();
    // With content 3 and newer 4 this folder is assets/<group>/<platform>/4 and receives 3.zip,
    // 3.sql and data.db: the names tell which version is upgraded, the folder which one results.
    const fs::path versionFolder = root / platform / newer;
    const nlohmann::json conf = demo.serverConfig("");

    writeFile(root / "version" / platform / "version.txt", bytesOf(newer));

    // The newer version's bundles, staged aside for its manifest. Only the script modules
    // change between the two versions, so the archive carries the "javascript" bundle.
    const fs::path stage = out / ".stage";
    resetFolder(stage);
    // All bundles are built, though only the script bundle is shipped, because the manifest must
    // describe the complete newer version.
    const BundleSet newerSet = writeBundles(demo, stage / platform, true, false);

    engine::ZipWriter zip;
    zip.add(platform + "/version.txt", bytesOf(newer));
    zip.add(platform + "/javascript.assetpak", readFile(stage / platform / "javascript.assetpak"));
    std::map<std::string, Bytes> served;
    served[from + ".zip"] = zip.finish();
    served[from + ".sql"] = readFile(demo.file("update.upgrade"));
    // Runs the same upgrade script that is served as the .sql file on top of the current rows, so
    // the complete database and an upgraded one come from the same statements.
    buildConfigDb(stage / "data.db", conf["pwd_data_db"].get<std::string>(),
                  {demo.file("configRows"), demo.file("update.upgrade")});
    served["data.db"] = readFile(stage / "data.db");

    nlohmann::ordered_json list = nlohmann::ordered_json::object();
    for (const auto& [name, bytes] : served) {
        writeFile(versionFolder / name, bytes);
        // Each entry is the size in bytes, a colon and the MD5, taken from the same bytes that
        // were just written.
        list[name] = std::to_string(bytes.size()) + ":" + CoreExtensions::CalMD5(bytes);
    }
    // The manifest is fetched by its name alone; the file list names only versioned files.
    writeFile(versionFolder / platform, newerSet.manifest(platform));
    writeFile(versionFolder / "files.txt", bytesOf(list.dump(2) + "\n"));
    // Comes last because the manifest and the archive draw on the staged files. After an earlier
    // failure the folder stays until the next run empties out.
    fs::remove_all(stage);
}

// ---- Command line ----

namespace {

const char* kUsage =
    "usage:\n"
    "  demopack package --demo DIR --out DIR [--cdn HOST:PORT/] [--settings FILE] [--ca FILE] [--no-update]\n"
    "  demopack content --demo DIR --out DIR\n"
    "  demopack --help\n";

}  // namespace

// Expects the arguments without the program name, so args[0] is the command. Returns 0 on success,
// 2 for a bad command line and 1 for any other failure.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        out << kUsage;
        return 0;
    }
    try {
        if (args.empty()) throw std::invalid_argument("no command");
        const std::string cmd = args[0];
        fs::path demoFolder;
        PackageOptions options;
        for (std::size_t i = 1; i < args.size(); ++i) {
            const std::string& a = args[i];
            // Advances i past the value; the reference stays valid because args is not changed.
            auto value = [&]() -> const std::string& {
                if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
                return args[++i];
            };
            if (a == "--demo") demoFolder = value();
            else if (a == "--out") options.out = value();
            else if (a == "--cdn") options.cdn = value();
            else if (a == "--settings") options.settings = value();
            else if (a == "--ca") options.caFile = value();
            else if (a == "--no-update") options.noUpdate = true;
            else throw std::invalid_argument("unknown option " + a);
        }
        if (demoFolder.empty() || options.out.empty()) throw std::invalid_argument("--demo and --out are required");
        const Demo demo = Demo::load(demoFolder);
        if (cmd == "package") {
            const PackageResult r = packPackage(demo, options);
            out << "package " << options.out.string() << " (server configuration digest " << r.serverConfigDigest << ")\n";
            return 0;
        }
        if (cmd == "content") {
            // Refuses options that only packPackage reads, so they are not silently ignored.
            if (!options.cdn.empty() || !options.settings.empty() || options.noUpdate)
                throw std::invalid_argument("content takes only --demo and --out");
            packContent(demo, options.out);
            out << "content version " << demo.newer() << " in " << options.out.string() << "\n";
            return 0;
        }
        throw std::invalid_argument("unknown command " + cmd);
    } catch (const std::invalid_argument& e) {
        // This handler must stand before the general one, since invalid_argument derives from
        // std::exception. An invalid_argument thrown deeper in the packing also ends here and
        // prints the usage.
        err << "demopack: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        err << "demopack: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace demopack
