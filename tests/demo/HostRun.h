// Runs the host executable as a child process and collects what it prints, each line with the
// milliseconds since the child was started. The child is killed when it outlives the deadline
// (the result says so); nothing here sleeps: output is awaited with poll().
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace demotest {

struct HostLine {
  double ms;  // since the child was started
  std::string text;
};

struct HostResult {
  int exitCode = -1;      // the child's exit status, -1 when it did not exit normally
  bool timedOut = false;  // killed at the deadline
  bool stopped = false;   // killed on the stop line
  long peakRssKb = 0;     // the child's peak resident set
  std::vector<HostLine> lines;

  std::string all() const;
  // Lines that contain text, in order.
  std::vector<std::string> matching(const std::string& text) const;
  // The first line containing text, or nullptr.
  const HostLine* first(const std::string& text) const;
};

// stopWhen, when not empty: the child is killed as soon as it prints a line holding it (the
// line is kept; the result's exit code is then -1 and timedOut false).
HostResult RunHost(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds deadline,
                   const std::string& stopWhen = "");

}  // namespace demotest
