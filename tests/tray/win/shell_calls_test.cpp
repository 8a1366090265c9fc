// The shell's apartment and the restart's fresh copy.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "tray/win/driver_actions.h"
#include "tray/win/shell_thread.h"

namespace korvel {
namespace {

// run_in_shell_apartment is called from a thread already in the multithreaded apartment, and the
// job must still find itself in a single-threaded one.
TEST(ShellApartment, JobsRunInASingleThreadedApartmentWhateverTheCaller) {
  // The tray's thread is in the multithreaded apartment when Bluetooth is on.
  std::thread([] {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    // The job runs on another thread, so its apartment type comes back through a promise.
    std::promise<std::pair<HRESULT, APTTYPE>> seen;
    auto answer = seen.get_future();
    ASSERT_TRUE(run_in_shell_apartment([&seen] {
      APTTYPE type = APTTYPE_CURRENT;
      APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
      const HRESULT hr = CoGetApartmentType(&type, &qualifier);
      seen.set_value({hr, type});
    }));
    // The 30-second limit keeps a job that never runs from hanging the test.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto [hr, type] = answer.get();
    EXPECT_EQ(hr, S_OK);
    // Either kind of STA passes, so a main STA counts too.
    EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << type;
    // Balances the CoInitializeEx at the start of the thread.
    CoUninitialize();
  }).join();
}

// Names a file in the temp folder and deletes it when the object goes out of scope. The test
// creates the file itself.
struct TempFile {
  std::wstring path;
  explicit TempFile(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    path = std::wstring(folder) + name;
  }
  ~TempFile() { DeleteFileW(path.c_str()); }
};

// cmd.exe without arguments reads its commands from standard input and writes
// to standard output: it shows that the copy got all three handles.
TEST(FreshCopy, GetsTheStandardHandlesAndNoArguments) {
  const TempFile input(L"korvel-copy-in.txt"), output(L"korvel-copy-out.txt");
  // The check below expects %1 to come back unchanged in the output, which is how it shows that
  // the copy got no arguments.
  std::ofstream(input.path.c_str(), std::ios::binary) << "echo copy-has-handles %1\r\nexit\r\n";
  // Both files share read and write access, so the test can read the output while cmd still holds
  // the file open.
  HANDLE in = CreateFileW(input.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          0, nullptr);
  HANDLE out = CreateFileW(output.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  // The copy is expected to take whatever standard handles are current when it starts, so the test
  // swaps in its files only around the start and restores its own straight after.
  const HANDLE saved[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                           GetStdHandle(STD_ERROR_HANDLE)};
  SetStdHandle(STD_INPUT_HANDLE, in);
  SetStdHandle(STD_OUTPUT_HANDLE, out);
  SetStdHandle(STD_ERROR_HANDLE, out);
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  const bool started = start_fresh_copy(std::wstring(system) + L"\\cmd.exe");
  SetStdHandle(STD_INPUT_HANDLE, saved[0]);
  SetStdHandle(STD_OUTPUT_HANDLE, saved[1]);
  SetStdHandle(STD_ERROR_HANDLE, saved[2]);
  // The test's handles are no longer needed once the copy has started.
  CloseHandle(in);
  CloseHandle(out);
  ASSERT_TRUE(started);

  std::string text;
  // Polls up to 300 times at 100 ms, about 30 seconds, and rereads the whole file each time until
  // the marker appears.
  for (int i = 0; i < 300 && text.find("copy-has-handles") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream file(output.path.c_str(), std::ios::binary);
    std::stringstream all;
    all << file.rdbuf();
    text = all.str();
  }
  EXPECT_NE(text.find("copy-has-handles %1"), std::string::npos) << text;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let cmd close the file before it is deleted
}

}  // namespace
}  // namespace korvel
