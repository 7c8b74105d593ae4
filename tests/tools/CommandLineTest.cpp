// Every program's --help and wrong command lines, run as the programs themselves.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// code stays -1 when the program could not be started or did not exit by itself, so it matches
// neither of the codes the tests expect.
struct RunResult {
    int code = -1;
    std::string out, err;
};

// A file that cannot be opened reads as an empty string.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs `program` with `args`, standard output and errors each to a file of its own, stdin empty.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args) {
    // The process id keeps test processes running side by side apart. Runs of the same program
    // within one process share the names, so they must follow one another.
    const auto base = std::filesystem::temp_directory_path() /
                      ("gh-cmdline-" + std::to_string(::getpid()) + "-" + std::filesystem::path(program).filename().string());
    const std::string outFile = base.string() + ".out", errFile = base.string() + ".err";
    // The child's output goes to files rather than pipes, so a long text cannot fill a pipe and
    // block the child while the parent sits in waitpid.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pointers refer to the strings of program and args, which outlive the spawn call. The
    // array must end with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    RunResult r;
    pid_t pid = 0;
    // Returns an error number instead of setting errno. The path is used as given, with no search
    // through PATH.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        r.err = "cannot start " + program;
        return r;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit status has a meaning only after a normal exit, not after a signal.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readAll(outFile);
    r.err = readAll(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return r;
}

struct Program {
    const char* name;
    const char* path;
    std::vector<std::string> wrong;  // a command line it must refuse
};

// Both tests walk this table, so a program added here is covered by them without further code.
const Program kPrograms[] = {
    {"gamehost", GAMEHOST_EXE, {"--package", "p", "--persistent", "q", "--frames", "zero"}},
    {"assetpak", ASSETPAK_EXE, {"unpack", "x"}},
    {"demopack", DEMOPACK_EXE, {"package", "--demo"}},
    {"cdn", CDN_EXE, {"--port", "80", "--colour"}},
    {"recordwriter", RECORDWRITER_EXE, {"sign", "out", "none.json"}},
};

TEST(CommandLines, HelpPrintsTheUsageOnStandardOutputAndSucceeds) {
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        // The second line puts --help after another word, and the same word is used for every
        // program, so help has to win whatever stands before it.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--help"}, std::vector<std::string>{"pack", "--help"}}) {
            const RunResult r = runProgram(p.path, args);
            EXPECT_EQ(r.code, 0) << r.err;
            // Searching backwards from position 0 can match only at the very start, so the usage
            // must be the first thing printed.
            EXPECT_EQ(r.out.rfind("usage:", 0), 0u) << r.out;
            EXPECT_NE(r.out.find(std::string(p.name) + " "), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(std::string(p.name) + " --help"), std::string::npos) << r.out;
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST(CommandLines, AWrongCommandLineExitsTwoWithTheUsageOnErrors) {
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        // An empty command line counts as wrong for every program, next to its own bad one.
        for (const std::vector<std::string>& args : {std::vector<std::string>{}, p.wrong}) {
            const RunResult r = runProgram(p.path, args);
            EXPECT_EQ(r.code, 2) << r.out << r.err;
            // Found anywhere in the text, so a message about the mistake may come before the
            // usage.
            EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
}

}  // namespace
