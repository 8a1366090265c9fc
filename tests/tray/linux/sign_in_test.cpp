// Start at sign-in through the user's autostart folder, and the first-start
// marker, in private XDG folders.
#include "tray/linux/sign_in.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tray/autostart_entry.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Each process gets its own temporary root, cleared before and after; XDG_CONFIG_HOME and
// XDG_STATE_HOME point into it, so the autostart entry and the marker are written there.
class SignIn : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("korvel-sign-in-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(SignIn, SwitchingOnWritesAValidEntryForThisProgramAndOffRemovesIt) {
  // The entry path derives from XDG_CONFIG_HOME.
  EXPECT_EQ(autostart_path(), (root_ / "config" / "autostart" / "korvel.desktop").string());
  EXPECT_FALSE(is_start_at_sign_in());
  set_start_at_sign_in(true);
  ASSERT_TRUE(is_start_at_sign_in());
  std::ifstream in(autostart_path());
  std::ostringstream entry;
  entry << in.rdbuf();
  // The entry must start this running executable, as resolved through /proc/self/exe.
  EXPECT_TRUE(autostart_entry_starts(entry.str(), fs::read_symlink("/proc/self/exe").string()));
  // desktop-file-validate exits 0 only for a valid entry, so the tool must be installed.
  EXPECT_EQ(std::system(("desktop-file-validate '" + autostart_path() + "'").c_str()), 0);

  set_start_at_sign_in(false);
  EXPECT_FALSE(fs::exists(autostart_path()));
  EXPECT_FALSE(is_start_at_sign_in());
  // Switching off twice leaves it off and raises nothing.
  set_start_at_sign_in(false);  // already off: nothing to do
  EXPECT_FALSE(is_start_at_sign_in());
}

// An entry that starts a different path counts as off; switching on replaces it, and an appended
// Hidden=true turns it off again.
TEST_F(SignIn, AnEntryForAnotherCopyOrHiddenReadsOff) {
  fs::create_directories(root_ / "config" / "autostart");
  std::ofstream(autostart_path()) << autostart_entry("/somewhere/else/korvel");
  EXPECT_FALSE(is_start_at_sign_in());
  set_start_at_sign_in(true);  // replaced by one for this program
  EXPECT_TRUE(is_start_at_sign_in());
  std::ofstream(autostart_path(), std::ios::app) << "Hidden=true\n";
  EXPECT_FALSE(is_start_at_sign_in());
}

TEST_F(SignIn, OddPathsStillMakeValidEntries) {
  // Spaces, quotes, backticks, dollars, backslashes and percent signs must each be escaped so the
  // entry still validates; the validator's output goes to stderr.
  const std::string programs[] = {"/opt/My Apps/korvel", "/tmp/a\"b`c$d\\e", "/tmp/100% sure/korvel"};
  fs::create_directories(root_);
  for (const std::string& program : programs) {
    const fs::path file = root_ / "odd.desktop";
    std::ofstream(file) << autostart_entry(program);
    EXPECT_EQ(std::system(("desktop-file-validate '" + file.string() + "' >&2").c_str()), 0) << program;
  }
}

// first_launch stays true until mark_launched writes state/korvel/launched under XDG_STATE_HOME.
TEST_F(SignIn, FirstLaunchUntilMarked) {
  EXPECT_TRUE(first_launch());
  mark_launched();  // creates the state folder
  EXPECT_FALSE(first_launch());
  EXPECT_TRUE(fs::exists(root_ / "state" / "korvel" / "launched"));
}

}  // namespace
}  // namespace korvel
