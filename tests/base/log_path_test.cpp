/*
 * Checks the log-path helpers as plain string functions: joining a folder and a name, choosing
 * between a package folder and the local app-data folder, and splitting a file's folder into the
 * chain of folders to create, top first.
 */
#include "base/log_path.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(LogPath, Joining) {
  // A trailing separator on the left is not doubled, a forward slash also counts as a separator,
  // an empty left gives the name alone, and non-ASCII bytes pass through unchanged.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"C:\\Users\\ann\\AppData\\Local", "Korvel", "C:\\Users\\ann\\AppData\\Local\\Korvel"},
      {"C:\\Users\\ann\\AppData\\Local\\", "Korvel", "C:\\Users\\ann\\AppData\\Local\\Korvel"},
      {"C:/data/", "Korvel", "C:/data/Korvel"},
      {"", "Korvel", "Korvel"},
      {"C:\\Users\\\xC3\xA5sa", "Korvel", "C:\\Users\\\xC3\xA5sa\\Korvel"},
  };
  for (const auto& [left, right, joined] : cases) EXPECT_EQ(join_windows_path(left, right), joined);
}

TEST(LogPath, ChoosesPackageFolderOrLocalAppData) {
  EXPECT_EQ(choose_log_path(std::nullopt, "C:\\Users\\ann\\AppData\\Local"),
            "C:\\Users\\ann\\AppData\\Local\\Korvel\\korvel.log");
  EXPECT_EQ(choose_log_path(std::nullopt, ""), "Korvel\\korvel.log");
  // A packaged install writes straight into the package's own folder.
  EXPECT_EQ(choose_log_path(std::string("C:\\Users\\ann\\AppData\\Local\\Packages\\Korvel_1\\LocalState"), "C:\\x"),
            "C:\\Users\\ann\\AppData\\Local\\Packages\\Korvel_1\\LocalState\\korvel.log");
}

TEST(LogPath, FoldersToCreate) {
  EXPECT_EQ(parent_folder("C:\\a\\Korvel\\korvel.log"), "C:\\a\\Korvel");
  EXPECT_EQ(parent_folder("Korvel\\korvel.log"), "Korvel");
  EXPECT_EQ(parent_folder("korvel.log"), "");
  using Chain = std::vector<std::string>;
  EXPECT_EQ(folder_chain("C:\\a\\Korvel"), (Chain{"C:", "C:\\a", "C:\\a\\Korvel"}));
  EXPECT_EQ(folder_chain("Korvel"), (Chain{"Korvel"}));
  EXPECT_EQ(folder_chain(""), Chain{});
  // Doubled separators stay inside a step, and a trailing one is dropped; a UNC path starts its
  // chain at the server name.
  EXPECT_EQ(folder_chain("C:\\a\\\\b/"), (Chain{"C:", "C:\\a", "C:\\a\\\\b"}));
  EXPECT_EQ(folder_chain("\\\\server\\share\\dir"), (Chain{"\\\\server", "\\\\server\\share", "\\\\server\\share\\dir"}));
}

}  // namespace
}  // namespace korvel
