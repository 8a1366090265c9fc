/*
 * Checks the process helpers: random_session_key gives 32-byte keys, and the single-instance guard
 * reports a second take as already running until the first take is released.
 */
#include "base/process.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#ifndef _WIN32
#include <unistd.h>
#endif


namespace korvel {
namespace {

using Key = std::array<uint8_t, 32>;

TEST(SessionKey, TwoDrawsDiffer) {
  const auto a = random_session_key();
  const auto b = random_session_key();
  ASSERT_TRUE(std::holds_alternative<Key>(a));
  ASSERT_TRUE(std::holds_alternative<Key>(b));
  // Two matching 32-byte draws would point to a fixed source rather than chance.
  EXPECT_NE(std::get<Key>(a), std::get<Key>(b));
}

TEST(SingleInstance, SecondTakerFindsTheFirstUntilItLetsGo) {
#ifndef _WIN32
  // A private runtime folder, so that a receiver running on this machine doesn't count.
  const auto folder = std::filesystem::temp_directory_path() / ("korvel-guard-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
#endif
  ASSERT_EQ(take_single_instance(), InstanceGuard::Taken);
  // A second take from the same process counts as a second copy; after release, the next take
  // succeeds again.
  EXPECT_EQ(take_single_instance(), InstanceGuard::AlreadyRunning);
  release_single_instance();
  EXPECT_EQ(take_single_instance(), InstanceGuard::Taken);
  release_single_instance();
#ifndef _WIN32
  std::filesystem::remove_all(folder);
#endif
}

}  // namespace
}  // namespace korvel
