// The overlay on a real (or Wine's) desktop.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "pointer/pointer_start.h"

namespace korvel {
namespace {

// Collects the top-level windows of class KorvelPointer, only the visible ones if asked.
// EnumWindows hands the Found record to the callback through its LPARAM.
std::vector<HWND> pointer_windows(bool visible_only) {
  struct Found {
    std::vector<HWND> windows;
    bool visible_only;
  } found{{}, visible_only};
  EnumWindows(
      [](HWND w, LPARAM data) -> BOOL {
        auto* f = reinterpret_cast<Found*>(data);
        // A class name longer than 63 characters is cut short and cannot match.
        wchar_t name[64] = {};
        GetClassNameW(w, name, 64);
        if (std::wstring(name) == L"KorvelPointer" && (!f->visible_only || IsWindowVisible(w))) f->windows.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.windows;
}

TEST(OverlayWindows, ReportsReadyAndShowsTheSpriteWhenAsked) {
  auto shared = std::make_shared<PointerShared>();
  // Starting the pointer is expected to create exactly two overlay windows, neither visible until
  // something is asked for.
  ASSERT_TRUE(start_big_pointer(shared));
  const std::vector<HWND> all = pointer_windows(false);
  ASSERT_EQ(all.size(), 2u);
  for (HWND w : all) {
    const LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
    // Each window must be topmost, click-through, layered, never activated and kept off the
    // taskbar, and must answer hit tests as transparent.
    EXPECT_EQ(ex & (WS_EX_TOPMOST | WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW),
              WS_EX_TOPMOST | WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW);
    EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
  }
  EXPECT_TRUE(pointer_windows(true).empty());

  PointerSettings s;
  s.on = true;
  s.style = PointerStyle::Halo;
  shared->update_settings(s);
  shared->set_active(true);
  std::vector<HWND> shown;
  // The overlay runs apart from this thread, so the test polls every 10 ms, for up to 5 s, until a
  // window shows.
  for (int i = 0; i < 500 && shown.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    shown = pointer_windows(true);
  }
  // Only one window shows, wider than 100 pixels for the halo.
  ASSERT_EQ(shown.size(), 1u);
  RECT r;
  GetWindowRect(shown[0], &r);
  EXPECT_GT(r.right - r.left, 100);

  // Turning active off should hide it again within the same 5 s of polling.
  shared->set_active(false);
  for (int i = 0; i < 500 && !shown.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    shown = pointer_windows(true);
  }
  EXPECT_TRUE(shown.empty());
}

}  // namespace
}  // namespace korvel
