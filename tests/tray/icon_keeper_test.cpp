#include "tray/icon_keeper.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

// A notification area that refuses calls until it is ready, and may carry out an
// add while reporting a failure (a timed-out add).
struct Shell {
  int ready_after = 0;          // calls refused before the shell is up
  bool add_times_out = false;   // the add takes effect but reports failure
  bool icon = false;
  std::string calls;            // "A" for add, "M" for modify

  bool call(IconCall c) {
    calls += c == IconCall::Add ? "A" : "M";
    if (ready_after > 0) {
      --ready_after;
      return false;
    }
    if (c == IconCall::Modify) return icon;
    if (icon) return false;  // the shell refuses a second add of the same icon
    icon = true;
    return !add_times_out;
  }
};

TEST(IconKeeper, RetriesUntilTheShellIsReady) {
  Shell shell{.ready_after = 5};
  IconKeeper keeper([&](IconCall c) { return shell.call(c); });
  keeper.add();  // at sign-in, before Explorer is ready
  EXPECT_FALSE(keeper.present());
  keeper.retry();
  keeper.retry();  // the fifth call is refused
  EXPECT_FALSE(keeper.present());
  keeper.retry();
  EXPECT_TRUE(keeper.present());
  EXPECT_TRUE(shell.icon);
  EXPECT_EQ(shell.calls, "AMAMAMA");
  keeper.retry();  // nothing more to do
  keeper.refresh();
  EXPECT_EQ(shell.calls, "AMAMAMAM");
}

TEST(IconKeeper, AddThatTimedOutCountsOnceAModifyFindsTheIcon) {
  Shell shell{.add_times_out = true};
  IconKeeper keeper([&](IconCall c) { return shell.call(c); });
  keeper.add();
  EXPECT_TRUE(keeper.present());
  EXPECT_EQ(shell.calls, "AM");
}

TEST(IconKeeper, RefreshAddsAnIconTheShellLostAndTaskbarCreatedAddsAgain) {
  Shell shell;
  IconKeeper keeper([&](IconCall c) { return shell.call(c); });
  keeper.add();
  shell.icon = false;  // Explorer restarted
  keeper.refresh();
  EXPECT_TRUE(shell.icon);
  EXPECT_EQ(shell.calls, "AMA");
  shell.icon = false;
  keeper.add();  // "TaskbarCreated"
  EXPECT_TRUE(keeper.present());
  EXPECT_EQ(shell.calls, "AMAA");
}

}  // namespace
}  // namespace korvel
