/*
 * Builds bundles from a folder or a JSON list, builds a manifest over finished bundles, and drives
 * both from a command line. Source files go through addFile, which imports or copies them
 * according to type, into an engine::BundleWriter whose finish() yields the bundle's bytes. run
 * parses the arguments, calls the matching pack function and passes its bytes to writeFile. Faults
 * travel as exceptions up to run, which turns them into a message and an exit code: 2 for
 * std::invalid_argument, 1 for other standard exceptions.
 */
#include "tools/assetpak/Packer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>

#include "engine/Zip.h"
#include "tools/assetpak/AudioImport.h"
#include "engine/mesh/Mesh.h"
#include "tools/assetpak/GltfImport.h"

namespace assetpak {

namespace fs = std::filesystem;
using engine::AssetType;
using engine::Bytes;

namespace {

Bytes readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string endsWithLower(const std::string& name) { return engine::toLowerAscii(name); }

// A glTF model goes in as the bundle's mesh form; every other file as its bytes.
void addFile(engine::BundleWriter& w, const std::string& path, AssetType type, const fs::path& file) {
    // Both tests are needed: a list can give the mesh type to a file that is not glTF, whose bytes
    // are then stored as they are. The type belongs to the asset, while isGltfFile looks at the
    // source file's name.
    if (type == AssetType::Mesh && isGltfFile(file.string())) w.addMesh(path, *importGltf(file.string()));
    else addAsset(w, path, type, readFile(file));
}

}  // namespace

AssetType typeForFile(const std::string& fileName) {
    std::string n = endsWithLower(fileName);
    auto ends = [&](const char* ext) {
        std::string e(ext);
        // The name must be longer than the extension, so a file called just ".png" counts as text.
        return n.size() > e.size() && n.compare(n.size() - e.size(), e.size(), e) == 0;
    };
    if (ends(".png")) return AssetType::Texture;
    if (ends(".prefab")) return AssetType::Template;
    if (ends(".scene")) return AssetType::Scene;
    if (ends(".skeleton")) return AssetType::Skeleton;
    // isSoundFile compares case-sensitively, so it must get the lowered name, not fileName.
    if (isSoundFile(n)) return AssetType::AudioClip;
    if (isGltfFile(n)) return AssetType::Mesh;
    return AssetType::Text;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    fs::path p(path);
    // A bare file name has no parent, so there is no folder to create.
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes packFolder(const std::string& folder, const std::string& prefix, const PackOptions& options) {
    if (!fs::is_directory(folder)) throw std::runtime_error("folder " + folder + " does not exist");
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // Tested first because is_directory and is_regular_file follow a link to its target;
        // without this branch a linked file would be packed like an ordinary one.
        if (it->is_symlink()) {
            std::cerr << "skipped symbolic link " << it->path().string() << "\n";
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) files.push_back(it->path());
    }
    // The order of a folder walk is unspecified; sorting gives the same asset order on each run.
    std::sort(files.begin(), files.end());
    engine::BundleWriter w(options.bundleName);
    for (auto& d : options.dependencies) w.addDependency(d);
    for (auto& f : files) {
        // generic_string uses forward slashes on every platform, so asset paths do not depend on
        // the system that packed them. The prefix goes in front as it stands: "ui/" and a/b.png
        // give "ui/a/b.png", while "ui" would give "uia/b.png".
        std::string rel = fs::relative(f, folder).generic_string();
        addFile(w, prefix + rel, typeForFile(rel), f);
    }
    return w.finish();
}

Bytes packList(const std::string& listFile, const PackOptions& options) {
    Bytes raw = readFile(listFile);
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(raw.begin(), raw.end());
    } catch (const nlohmann::json::parse_error&) {
        throw std::runtime_error("list " + listFile + " is not valid JSON");
    }
    // contains() comes before each use of j["assets"], since operator[] on a non-const JSON object
    // would insert a missing key as null.
    if (!j.is_object() || !j.contains("assets") || !j["assets"].is_array())
        throw std::runtime_error("list " + listFile + " needs an array \"assets\"");
    // The name from the options wins; the list's own is required and checked only without it.
    std::string name = options.bundleName;
    if (name.empty()) {
        if (!j.contains("name") || !j["name"].is_string()) throw std::runtime_error("list " + listFile + " needs a bundle \"name\"");
        name = j["name"].get<std::string>();
    }
    engine::BundleWriter w(name);
    if (j.contains("dependencies")) {
        if (!j["dependencies"].is_array()) throw std::runtime_error("list " + listFile + ": dependencies must be an array");
        for (auto& d : j["dependencies"]) {
            if (!d.is_string()) throw std::runtime_error("list " + listFile + ": a dependency is not a text");
            w.addDependency(d.get<std::string>());
        }
    }
    for (auto& d : options.dependencies) w.addDependency(d);
    // Empty when the list is given as a bare file name, so its files are then looked up from the
    // working directory.
    fs::path base = fs::path(listFile).parent_path();
    for (auto& a : j["assets"]) {
        if (!a.is_object() || !a.contains("path") || !a["path"].is_string() || !a.contains("file") || !a["file"].is_string())
            throw std::runtime_error("list " + listFile + ": every asset needs a text \"path\" and \"file\"");
        std::string path = a["path"].get<std::string>();
        // Taken from the path inside the bundle, not from the source file: path "a.txt" with file
        // "b.png" is text unless "type" says otherwise.
        AssetType type = typeForFile(path);
        if (a.contains("type")) {
            if (!a["type"].is_string()) throw std::runtime_error("list " + listFile + ": \"type\" must be a text");
            type = engine::assetTypeFromName(a["type"].get<std::string>());
        }
        // An absolute "file" replaces base, as the path operator / defines it.
        addFile(w, path, type, base / a["file"].get<std::string>());
    }
    return w.finish();
}

Bytes packManifest(const std::string& manifestName, const std::vector<std::string>& bundleFiles) {
    engine::ManifestData data;
    std::set<std::string> names;
    for (auto& f : bundleFiles) {
        engine::BundleIndex idx = engine::readBundleIndex(engine::ZipReader::openFile(f));
        // insert reports whether the name was new, so the set catches duplicates here and serves
        // the dependency check below.
        if (!names.insert(idx.name).second) throw std::runtime_error("bundle " + idx.name + " is given twice");
        data.bundles.emplace_back(idx.name, idx.dependencies);
    }
    // A second loop, because a bundle may depend on one given after it; names is complete only
    // now.
    for (auto& [name, deps] : data.bundles)
        for (auto& d : deps)
            if (!names.count(d)) throw std::runtime_error("bundle " + name + " depends on " + d + ", which is not in the set");
    engine::BundleWriter w(manifestName);
    w.addManifest(data);
    return w.finish();
}

namespace {

const char* kUsage =
    "usage:\n"
    "  assetpak pack -o OUT --name BUNDLE --dir FOLDER [--prefix PREFIX] [--dep BUNDLE]...\n"
    "  assetpak pack -o OUT --list LIST.json [--name BUNDLE] [--dep BUNDLE]...\n"
    "  assetpak manifest -o OUT --name NAME BUNDLE_FILE...\n"
    "  assetpak list BUNDLE_FILE\n"
    "  assetpak --help\n";

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Looked for before any parsing, so --help wins wherever it stands, even beside a wrong
    // option.
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        out << kUsage;
        return 0;
    }
    if (args.empty()) {
        err << kUsage;
        return 2;
    }
    std::string cmd = args[0], output, dir, list, prefix;
    PackOptions opt;
    std::vector<std::string> positional;
    try {
        for (std::size_t i = 1; i < args.size(); ++i) {
            const std::string& a = args[i];
            // Takes the following argument and moves i past it, so the loop does not read it
            // again. The value is not inspected: "-o --name" sets the output to "--name".
            auto value = [&]() -> const std::string& {
                if (i + 1 >= args.size()) throw std::invalid_argument("option " + a + " needs a value");
                return args[++i];
            };
            // A repeated option overwrites the earlier value, except --dep, which collects.
            if (a == "-o") output = value();
            else if (a == "--name") opt.bundleName = value();
            else if (a == "--dir") dir = value();
            else if (a == "--list") list = value();
            else if (a == "--prefix") prefix = value();
            else if (a == "--dep") opt.dependencies.push_back(value());
            else if (!a.empty() && a[0] == '-') throw std::invalid_argument("unknown option " + a);
            else positional.push_back(a);
        }
        if (cmd == "pack") {
            // The two empty() results are equal when both or neither of --dir and --list are
            // given, so this refuses both cases.
            if (output.empty() || (dir.empty() == list.empty()) || !positional.empty())
                throw std::invalid_argument("pack needs -o and exactly one of --dir or --list");
            // A list can carry its own name; a folder has none to offer.
            if (!dir.empty() && opt.bundleName.empty()) throw std::invalid_argument("pack --dir needs --name");
            // The bundle is complete in memory before writeFile opens the output, so a failed
            // import leaves an existing output file as it was. The prefix applies to folders only.
            Bytes b = dir.empty() ? packList(list, opt) : packFolder(dir, prefix, opt);
            writeFile(output, b);
            return 0;
        }
        if (cmd == "manifest") {
            if (output.empty() || opt.bundleName.empty() || positional.empty())
                throw std::invalid_argument("manifest needs -o, --name and at least one bundle");
            writeFile(output, packManifest(opt.bundleName, positional));
            return 0;
        }
        if (cmd == "list") {
            if (positional.size() != 1) throw std::invalid_argument("list needs one bundle file");
            engine::BundleIndex idx = engine::readBundleIndex(engine::ZipReader::openFile(positional[0]));
            out << idx.name << "\n";
            for (auto& d : idx.dependencies) out << "depends " << d << "\n";
            for (auto& a : idx.assets) out << engine::assetTypeName(a.type) << " " << a.path << "\n";
            return 0;
        }
        // The options are parsed before the command is looked at, so an unknown option is reported
        // ahead of an unknown command.
        throw std::invalid_argument("unknown command " + cmd);
    } catch (const std::invalid_argument& e) {
        // This handler must stand before the one for std::exception, its base, which would
        // otherwise take these errors too and leave out the usage text.
        err << "assetpak: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        err << "assetpak: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace assetpak
