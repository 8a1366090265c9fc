/*
 * Checks that report_options_stop writes the message, a blank line and the help text to standard
 * error and returns 2. For an empty message it writes only the help text and returns 0.
 */
#include <gtest/gtest.h>

#include "app/options.h"

namespace korvel {
namespace {

TEST(ReportOptionsStop, WritesToStandardErrorAndGivesTheExitStatus) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(report_options_stop(OptionsStop{"--port takes a number"}), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "--port takes a number\n\n" + help_text() + "\n");

  testing::internal::CaptureStderr();
  EXPECT_EQ(report_options_stop(OptionsStop{}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), help_text() + "\n");
}

}  // namespace
}  // namespace korvel
