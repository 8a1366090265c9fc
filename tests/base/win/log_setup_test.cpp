// The log destination under Windows: the file below LOCALAPPDATA, emptied at
// start unless a receiver already runs, written as UTF-8.
#include "base/log_setup.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "base/log.h"
#include "base/log_output.h"
#include "base/unicode.h"

namespace korvel {
namespace {

// Turns a wide path into UTF-8 for comparing with log_path(); wchar_t is 16 bits on Windows, so
// its data can be read as char16_t.
std::string narrow(std::wstring_view text) {
  return utf8_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::string read_file(const std::wstring& path) {
  // Opens with full sharing because the log file stays open for writing in this process while it
  // is read.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string content;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) content.append(buffer, n);
  CloseHandle(file);
  return content;
}

// The log files opened here stay open until the process ends, so each run
// clears what earlier runs left behind instead of its own folders.
std::wstring tests_folder() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + L"korvel-log-tests";
}

class LogSetup : public testing::Test {
 protected:
  // Runs once before the suite: it clears what earlier runs left, ignoring errors, and then makes
  // the parent of each test's folder.
  static void SetUpTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(tests_folder()), ignored);
    CreateDirectoryW(tests_folder().c_str(), nullptr);
  }

  void SetUp() override {
    saved_out_ = GetStdHandle(STD_OUTPUT_HANDLE);
    saved_err_ = GetStdHandle(STD_ERROR_HANDLE);
    // The tick count plus a running counter keeps each test's folder new even when two tests start
    // within one tick.
    root_ = tests_folder() + L"\\" + std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++count_);
    ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    saved_directory_ = current;
  }

  // Restores the handles that setup_log_output swapped and the directory one test changes, and
  // removes LOCALAPPDATA, so each test starts from the same state.
  void TearDown() override {
    SetStdHandle(STD_OUTPUT_HANDLE, saved_out_);
    SetStdHandle(STD_ERROR_HANDLE, saved_err_);
    SetCurrentDirectoryW(saved_directory_.c_str());
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
  }

  std::wstring root_;

 private:
  static inline int count_ = 0;
  HANDLE saved_out_ = nullptr;
  HANDLE saved_err_ = nullptr;
  std::wstring saved_directory_;
};

TEST_F(LogSetup, BackgroundWritesUtf8ToTheFileUnderLocalAppData) {
  // The folder does not exist yet, so setup_log_output has to create it and the folder below it
  // itself.
  const std::wstring local = root_ + L"\\Local \u00C5sa";  // missing, with a non-ASCII name
  SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str());
  const std::wstring file = local + L"\\Korvel\\korvel.log";
  EXPECT_EQ(log_path(), narrow(file));

  setup_log_output(true);
  log_line("Wi-Fi: UDP port 47816 \u2192 caf\u00E9 \U0001F600");
  write_standard_error("an error line\n");
  // The file is read while still open, and its non-ASCII text comes back as the same UTF-8 bytes.
  EXPECT_EQ(read_file(file), "Wi-Fi: UDP port 47816 \u2192 caf\u00E9 \U0001F600\nan error line\n");

  // A later start empties the file again.
  setup_log_output(true);
  log_line("second start");
  EXPECT_EQ(read_file(file), "second start\n");
}

TEST_F(LogSetup, SecondCopyAppendsWhileAReceiverRuns) {
  SetEnvironmentVariableW(L"LOCALAPPDATA", root_.c_str());
  const std::wstring file = root_ + L"\\Korvel\\korvel.log";
  setup_log_output(true);
  log_line("first receiver");
  HANDLE first = GetStdHandle(STD_OUTPUT_HANDLE);

  // A mutex with the receiver's name makes the second setup see a running receiver, so it appends
  // instead of emptying the file.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\KorvelReceiver");
  ASSERT_NE(mutex, nullptr);
  setup_log_output(true);
  log_line("Korvel is already running.");
  CloseHandle(mutex);

  // The first receiver goes on writing after the second copy's line, not over it.
  SetStdHandle(STD_OUTPUT_HANDLE, first);
  log_line("first receiver again");
  EXPECT_EQ(read_file(file), "first receiver\nKorvel is already running.\nfirst receiver again\n");
}

TEST_F(LogSetup, WithoutLocalAppDataTheFolderIsUnderTheCurrentDirectory) {
  SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
  // Without LOCALAPPDATA the path is relative, so the file lands under whatever the current
  // directory is.
  EXPECT_EQ(log_path(), "Korvel\\korvel.log");
  ASSERT_TRUE(SetCurrentDirectoryW(root_.c_str()));
  setup_log_output(true);
  log_line("relative");
  EXPECT_EQ(read_file(root_ + L"\\Korvel\\korvel.log"), "relative\n");
}

TEST_F(LogSetup, UnopenableFileLeavesTheHandlesAlone) {
  SetEnvironmentVariableW(L"LOCALAPPDATA", root_.c_str());
  ASSERT_TRUE(CreateDirectoryW((root_ + L"\\Korvel").c_str(), nullptr));
  // A folder where the file belongs makes the open fail, and the output handle must then still be
  // the one from before.
  ASSERT_TRUE(CreateDirectoryW((root_ + L"\\Korvel\\korvel.log").c_str(), nullptr));  // a folder of that name
  const HANDLE before = GetStdHandle(STD_OUTPUT_HANDLE);
  setup_log_output(true);
  EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), before);
}

TEST_F(LogSetup, LinesFromTwoThreadsStayWhole) {
  SetEnvironmentVariableW(L"LOCALAPPDATA", root_.c_str());
  setup_log_output(true);
  // Each of the 400 lines must come back whole; a line mixing a and b, or a count other than 400,
  // means the writes interleaved.
  const std::string a(300, 'a'), b(300, 'b');
  std::thread t1([&] {
    for (int i = 0; i < 200; ++i) log_line(a);
  });
  std::thread t2([&] {
    for (int i = 0; i < 200; ++i) log_line(b);
  });
  t1.join();
  t2.join();
  std::istringstream lines(read_file(root_ + L"\\Korvel\\korvel.log"));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) EXPECT_TRUE(line == a || line == b);
  EXPECT_EQ(count, 400);
}

TEST(Packaged, NotPackagedHereAndTheSameFromEveryThread) {
  bool other = true;
  // is_packaged is called from two threads at once; the two answers must agree, and a test run is
  // not packaged.
  std::thread t([&] { other = is_packaged(); });
  const bool here = is_packaged();
  t.join();
  EXPECT_FALSE(here);
  EXPECT_EQ(other, here);
}

}  // namespace
}  // namespace korvel
