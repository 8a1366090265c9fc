#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tray/mark.h"
#include "tray/win/mark_icon.h"

namespace korvel {
namespace {

// The icon's colour bitmap read back as RGBA rows, top to bottom.
std::vector<uint8_t> icon_pixels(HICON icon, int* size) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {};
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
  *size = bitmap.bmWidth;
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  header.bmiHeader.biWidth = bitmap.bmWidth;
  header.bmiHeader.biHeight = -bitmap.bmHeight;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  std::vector<uint8_t> bgra(static_cast<size_t>(bitmap.bmWidth) * bitmap.bmHeight * 4);
  HDC dc = GetDC(nullptr);
  GetDIBits(dc, info.hbmColor, 0, bitmap.bmHeight, bgra.data(), &header, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  for (size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  return bgra;
}

TEST(MarkIcon, CarriesTheRasterisedPixelsWithAlpha) {
  for (int metric : {16, 32}) {
    const MarkImage image = render_mark(metric, true, false);
    HICON icon = make_mark_icon(image);
    ASSERT_NE(icon, nullptr);
    int size = 0;
    EXPECT_EQ(icon_pixels(icon, &size), image.rgba);
    EXPECT_EQ(size, image.size);
    DestroyIcon(icon);
  }
}

// korvel.exe is per-monitor aware through its manifest; this program has none,
// so the test thread asks for the same. The 192-DPI run of the end-to-end tests
// names the scale it set up in KORVEL_TEST_DPI.
TEST(MarkIcon, DrawnAtTheTaskbarsSmallIconSize) {
  const DPI_AWARENESS_CONTEXT previous = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const UINT dpi = GetDpiForSystem();
  HICON icon = draw_mark(false, true);
  ASSERT_NE(icon, nullptr);
  int size = 0;
  icon_pixels(icon, &size);
  DestroyIcon(icon);
  EXPECT_EQ(size, mark_size(GetSystemMetricsForDpi(SM_CXSMICON, dpi)));
  if (const char* expected = std::getenv("KORVEL_TEST_DPI")) {
    EXPECT_EQ(dpi, std::strtoul(expected, nullptr, 10));
    EXPECT_EQ(size, MulDiv(16, int(dpi), 96)) << "16 pixels at 100 %, 24 at 150 %, 32 at 200 %";
  }
  SetThreadDpiAwarenessContext(previous);
}

}  // namespace
}  // namespace korvel
