// A keyed SQLite database file made by a test through DBPool, removed again at the end.
#pragma once

#include "core/storage/DBPool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

class TestDatabase {
 public:
  static constexpr const char* kKey = "row-reader-test-key";

  TestDatabase() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info ? info->test_suite_name() : "db") + "." + (info ? info->name() : "x");
    // The process id and the test name together keep this folder apart from those of tests running
    // in other processes.
    mDir = std::filesystem::temp_directory_path() / ("gh-data-" + std::to_string(::getpid()) + "-" + name);
    // A folder left by an earlier run that had the same process id would otherwise bring its old
    // tables along.
    std::filesystem::remove_all(mDir);
    std::filesystem::create_directories(mDir);
    mPath = (mDir / "data.db").string();
    mWriter.InitDB(mPath, false, std::string(kKey), 0, 100000);
  }
  ~TestDatabase() {
    // Dispose comes before the files are removed. The error_code overload below keeps a failed
    // removal from throwing out of the destructor.
    mWriter.Dispose();
    std::error_code ignored;
    std::filesystem::remove_all(mDir, ignored);
  }

  const std::string& Path() const { return mPath; }
  GCore::DBPool& Writer() { return mWriter; }
  void Exec(const std::string& sql) { mWriter.NoQuery(sql); }

 private:
  std::filesystem::path mDir;
  std::string mPath;
  GCore::DBPool mWriter;
};
