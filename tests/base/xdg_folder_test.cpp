/*
 * Tests the XDG folder helpers. xdg_base_folder takes an absolute value as it is, else puts the
 * default below home. xdg_data_folders lists the user's data folder first and then the system
 * ones, keeping only absolute entries.
 */
#include "base/xdg_folder.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace korvel {
namespace {

TEST(XdgFolder, AbsoluteValueElseBelowHome) {
  using Case = std::tuple<std::optional<std::string>, std::string, std::string>;
  // An empty value counts as unset, a trailing slash on home is not doubled, and an empty home
  // leaves only the relative default.
  const Case cases[] = {
      {"/custom/state", "/home/ann", "/custom/state"},
      {std::nullopt, "/home/ann", "/home/ann/.local/state"},
      {"", "/home/ann/", "/home/ann/.local/state"},
      {"relative/state", "/home/ann", "/home/ann/.local/state"},  // relative values are ignored
      {std::nullopt, "", ".local/state"},
  };
  for (const auto& [value, home, folder] : cases) EXPECT_EQ(xdg_base_folder(value, home, ".local/state"), folder);
}

TEST(XdgFolder, DataFoldersTheUsersFirstThenTheAbsoluteSystemOnes) {
  using Folders = std::vector<std::string>;
  using Case = std::tuple<std::optional<std::string>, std::optional<std::string>, Folders>;
  // An empty directory list gets the default pair. ':' is not empty, so it yields no default and
  // no entries. A trailing slash on an entry is kept.
  const Case cases[] = {
      {std::nullopt, std::nullopt, {"/home/ann/.local/share", "/usr/local/share", "/usr/share"}},
      {"/data", "", {"/data", "/usr/local/share", "/usr/share"}},
      {"relative", "/opt/a/share:/usr/share/", {"/home/ann/.local/share", "/opt/a/share", "/usr/share/"}},
      // Empty and relative entries are skipped; the default is only for an empty value.
      {std::nullopt, ":rel/share::/x:", {"/home/ann/.local/share", "/x"}},
      {std::nullopt, ":", {"/home/ann/.local/share"}},
  };
  for (const auto& [data_home, data_dirs, folders] : cases) {
    EXPECT_EQ(xdg_data_folders(data_home, data_dirs, "/home/ann"), folders) << data_dirs.value_or("(unset)");
  }
}

}  // namespace
}  // namespace korvel
