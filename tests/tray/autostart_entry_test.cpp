/*
 * Tests the autostart entry helpers: building a quoted Exec value from a program path and reading
 * the program back out of any writer's Exec, deciding from an entry's text whether it starts a
 * given program, and recovering the program path from an exe link.
 */
#include "tray/autostart_entry.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(AutostartEntry, ExecQuotesAndEscapesThePath) {
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/korvel", R"("/usr/bin/korvel")"},
      {"/opt/My Apps/korvel", R"("/opt/My Apps/korvel")"},
      {"/tmp/a\"b`c$d", R"("/tmp/a\\"b\\`c\\$d")"},
      {"/tmp/back\\slash", R"("/tmp/back\\\\slash")"},  // four: the quoting's escape, then the string's
      {"/tmp/100%/korvel", R"("/tmp/100%%/korvel")"},
      {"/tmp/new\nline", R"("/tmp/new\nline")"},
  };
  for (const auto& [program, exec] : cases) {
    EXPECT_EQ(autostart_exec(program), exec);
    // Each expected Exec is also read back, so quoting and unquoting must stay exact inverses for
    // quotes, backticks, dollars, backslashes, percent signs and newlines.
    EXPECT_EQ(exec_program(exec), program) << exec;
  }
}

TEST(AutostartEntry, ReadsOtherWritersExecValues) {
  EXPECT_EQ(exec_program("/usr/bin/korvel --welcome"), "/usr/bin/korvel");
  EXPECT_EQ(exec_program(R"("/opt/x y/korvel" --print)"), "/opt/x y/korvel");
  // The value is unescaped before it is split, so the backslash-s becomes a space that, being
  // outside quotes, ends the program there.
  EXPECT_EQ(exec_program(R"(/opt/x\sy/korvel)"), "/opt/x") << "an unquoted space ends the program";
  EXPECT_EQ(exec_program(R"("/opt/unclosed)"), std::nullopt);
  EXPECT_EQ(exec_program(""), std::nullopt);
}

TEST(AutostartEntry, OnOnlyWhenVisibleEnabledAndThisProgram) {
  const std::string program = "/home/ann/bin/korvel";
  const std::string mine = autostart_entry(program);
  EXPECT_TRUE(autostart_entry_starts(mine, program));
  EXPECT_FALSE(autostart_entry_starts(mine, "/usr/bin/korvel")) << "moved: the entry starts the old copy";
  EXPECT_FALSE(autostart_entry_starts(mine + "Hidden=true\n", program));
  EXPECT_TRUE(autostart_entry_starts(mine + "Hidden=false\n", program));
  EXPECT_FALSE(autostart_entry_starts(mine + "X-GNOME-Autostart-enabled=false\n", program));
  EXPECT_FALSE(autostart_entry_starts("", program));
  // Keys of other groups don't count.
  EXPECT_TRUE(autostart_entry_starts(mine + "[Desktop Action x]\nHidden=true\n", program));
  // An Exec that sits only in some other group starts nothing.
  EXPECT_FALSE(autostart_entry_starts("[Other]\nExec=" + program + "\n", program));
  // Comment lines, CRLF line ends and spaces around the equals sign and after the value are all
  // tolerated.
  EXPECT_TRUE(autostart_entry_starts("# by hand\r\n[Desktop Entry]\r\nExec = " + program + " \r\n", program));
}

TEST(AutostartEntry, ProgramFromTheExeLinkOfAReplacedBinary) {
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/korvel", "/usr/bin/korvel"},
      {"/usr/bin/korvel (deleted)", "/usr/bin/korvel"},  // upgraded while running
      {"/opt/my (deleted) korvel", "/opt/my (deleted) korvel"},
      {" (deleted)", " (deleted)"},
  };
  // Only a trailing " (deleted)" after a real path is stripped; one in the middle, or a link that
  // is nothing but that suffix, is kept whole.
  for (const auto& [link, program] : cases) EXPECT_EQ(program_from_exe_link(link), program) << link;
}

}  // namespace
}  // namespace korvel
