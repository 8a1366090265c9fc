/*
 * Tests winrt_error_text. Trailing line breaks are trimmed from the message, and the code follows
 * in parentheses as eight upper-case hex digits. A blank or whitespace-only message leaves the
 * parenthesised code alone.
 */
#include "ble/winrt_error.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(WinrtErrorText, MessageThenCodeInUpperCaseHex) {
  EXPECT_EQ(winrt_error_text(0x80040154, "Class not registered\r\n"), "Class not registered (0x80040154)");
  EXPECT_EQ(winrt_error_text(0x8007001f, "A device attached to the system is not functioning."),
            "A device attached to the system is not functioning. (0x8007001F)");
  EXPECT_EQ(winrt_error_text(kBluetoothResultFailure, "Unspecified error"), "Unspecified error (0x80004005)");
}

TEST(WinrtErrorText, NoMessageGivesTheCodeAlone) {
  EXPECT_EQ(winrt_error_text(0x80040154, ""), "(0x80040154)");
  EXPECT_EQ(winrt_error_text(0x80040154, " \r\n"), "(0x80040154)");
  // Small codes are zero-padded to eight digits.
  EXPECT_EQ(winrt_error_text(0x1, ""), "(0x00000001)");
}

}  // namespace
}  // namespace korvel
