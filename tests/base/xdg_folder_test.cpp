#include "base/xdg_folder.h"

#include <gtest/gtest.h>

#include <tuple>

namespace korvel {
namespace {

TEST(XdgFolder, AbsoluteValueElseBelowHome) {
  using Case = std::tuple<std::optional<std::string>, std::string, std::string>;
  const Case cases[] = {
      {"/custom/state", "/home/ann", "/custom/state"},
      {std::nullopt, "/home/ann", "/home/ann/.local/state"},
      {"", "/home/ann/", "/home/ann/.local/state"},
      {"relative/state", "/home/ann", "/home/ann/.local/state"},  // relative values are ignored
      {std::nullopt, "", ".local/state"},
  };
  for (const auto& [value, home, folder] : cases) EXPECT_EQ(xdg_base_folder(value, home, ".local/state"), folder);
}

}  // namespace
}  // namespace korvel
