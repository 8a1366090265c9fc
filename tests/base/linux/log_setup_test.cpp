// The log destination on Linux: a terminal or a pipe keeps the lines, anything
// else (or --background) sends them to the state folder's korvel.log, which is
// emptied at start unless a receiver already runs.
#include "base/log_setup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/log.h"
#include "base/process.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Each test gets fresh XDG folders, and its standard descriptors back afterwards.
class LinuxLogSetup : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("korvel-log-test-" + std::to_string(::getpid()) + "-" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "runtime");
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = ::dup(STDOUT_FILENO);
    saved_err_ = ::dup(STDERR_FILENO);
  }

  void TearDown() override {
    restore_output();
    ::close(saved_out_);
    ::close(saved_err_);
    release_single_instance();
    fs::remove_all(root_);
  }

  // Before any check: gtest reports failures on standard output.
  void restore_output() const {
    ::dup2(saved_out_, STDOUT_FILENO);
    ::dup2(saved_err_, STDERR_FILENO);
  }

  // Standard output becomes /dev/null, as for a program started from a desktop menu.
  static void start_without_a_reader() {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }

  fs::path log_file() const { return root_ / "state" / "korvel" / "korvel.log"; }

  fs::path root_;
  int saved_out_ = -1;
  int saved_err_ = -1;
};

TEST_F(LinuxLogSetup, WithoutAReaderTheFileIsCreatedEmptiedAndGetsBothStreams) {
  EXPECT_EQ(log_path(), log_file().string());
  start_without_a_reader();
  fs::create_directories(log_file().parent_path());
  std::ofstream(log_file()) << "an earlier run\n";

  setup_log_output(false);
  log_line("Korvel receiver \"desk \xE2\x86\x92 7\"");
  ::write(STDERR_FILENO, "to standard error\n", 18);
  restore_output();
  EXPECT_EQ(read_file(log_file()), "Korvel receiver \"desk \xE2\x86\x92 7\"\nto standard error\n");
}

TEST_F(LinuxLogSetup, ASecondCopyAddsToTheRunningReceiversFile) {
  start_without_a_reader();
  fs::create_directories(log_file().parent_path());
  std::ofstream(log_file()) << "the running receiver's line\n";
  ASSERT_EQ(take_single_instance(), InstanceGuard::Taken);  // stands for the running receiver

  setup_log_output(false);
  log_line("Korvel is already running.");
  restore_output();
  EXPECT_EQ(read_file(log_file()), "the running receiver's line\nKorvel is already running.\n");
}

TEST_F(LinuxLogSetup, APipeKeepsTheLogUnlessInTheBackground) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::dup2(pipe_ends[1], STDOUT_FILENO);
  ::close(pipe_ends[1]);

  setup_log_output(false);
  log_line("to the pipe");
  const bool file_made = fs::exists(log_file());
  restore_output();  // after reading back; the pipe itself stays open below
  EXPECT_FALSE(file_made);
  char buffer[64] = {};
  ASSERT_EQ(::read(pipe_ends[0], buffer, sizeof buffer), 12);
  EXPECT_STREQ(buffer, "to the pipe\n");

  setup_log_output(true);
  log_line("to the file");
  restore_output();
  EXPECT_EQ(read_file(log_file()), "to the file\n");
  ::close(pipe_ends[0]);
}

TEST_F(LinuxLogSetup, AFileThatCantBeOpenedLeavesTheOutputAsItWas) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::dup2(pipe_ends[1], STDOUT_FILENO);
  ::close(pipe_ends[1]);
  fs::create_directories(log_file());  // a folder where the file should be

  setup_log_output(true);
  log_line("still here");
  restore_output();
  char buffer[64] = {};
  ASSERT_EQ(::read(pipe_ends[0], buffer, sizeof buffer), 11);
  EXPECT_STREQ(buffer, "still here\n");
  ::close(pipe_ends[0]);
}

TEST_F(LinuxLogSetup, LinesFromTwoThreadsStayWhole) {
  setup_log_output(true);
  const std::string a(3000, 'a');
  const std::string b(3000, 'b');
  std::thread first([&] { for (int i = 0; i < 200; ++i) log_line(a); });
  std::thread second([&] { for (int i = 0; i < 200; ++i) log_line(b); });
  first.join();
  second.join();
  restore_output();
  std::istringstream lines(read_file(log_file()));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) EXPECT_TRUE(line == a || line == b);
  EXPECT_EQ(count, 400);
}

}  // namespace
}  // namespace korvel
