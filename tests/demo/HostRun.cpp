/*
 * Starts a program with its output and error streams joined in one pipe, cuts what arrives into
 * lines, then collects the exit status and peak memory. The loop in RunHost appends raw chunks to
 * a pending buffer and flushLines splits it, so a line may span several reads. End of stream and
 * the deadline both lead to the same last flush and wait. HostResult's searches then scan the
 * collected lines.
 */
#include "tests/demo/HostRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace demotest {

std::string HostResult::all() const {
  std::string s;
  for (const auto& l : lines) s += l.text + "\n";
  return s;
}

std::vector<std::string> HostResult::matching(const std::string& text) const {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.text.find(text) != std::string::npos) out.push_back(l.text);
  return out;
}

// The pointer refers into lines, so it is valid just while this result lives and lines is
// unchanged.
const HostLine* HostResult::first(const std::string& text) const {
  for (const auto& l : lines)
    if (l.text.find(text) != std::string::npos) return &l;
  return nullptr;
}

HostResult RunHost(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds deadline,
                   const std::string& stopWhen) {
  using Clock = std::chrono::steady_clock;
  int fds[2];
  // Close-on-exec drops the child's original pipe ends; the copies made at 1 and 2 lack the flag
  // and stay open.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into argvText, which must be complete by now: growing it later could move
  // the strings.
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const auto started = Clock::now();
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, read would never report end of stream.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }

  HostResult result;
  std::string pending;
  auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); };
  auto flushLines = [&](bool all) {
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      result.lines.push_back({since(), pending.substr(0, nl)});
      pending.erase(0, nl + 1);
      if (!stopWhen.empty() && !result.stopped && result.lines.back().text.find(stopWhen) != std::string::npos) {
        result.stopped = true;
        kill(pid, SIGKILL);
      }
    }
    if (all && !pending.empty()) {
      result.lines.push_back({since(), pending});
      pending.clear();
    }
  };
  const auto end = started + deadline;
  char buf[4096];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // A timeout returns 0 and loops back, where the time left is computed again.
    const int n = poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    const ssize_t got = read(fds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the child closed its output
    pending.append(buf, static_cast<std::size_t>(got));
    flushLines(false);
  }
  // Keeps a last line that had no newline.
  flushLines(true);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.peakRssKb = usage.ru_maxrss;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace demotest
