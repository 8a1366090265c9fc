#include "tray/win/mark_icon.h"

#include <shellscalingapi.h>

#include <memory>
#include <type_traits>
#include <vector>

namespace korvel {
namespace {

struct BitmapDeleter {
  void operator()(HBITMAP b) const { DeleteObject(b); }
};
using Bitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

}  // namespace

HICON make_mark_icon(const MarkImage& image) {
  const int s = image.size;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = s;
  info.bmiHeader.biHeight = -s;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  Bitmap colour(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!colour || bits == nullptr) return nullptr;
  auto* out = static_cast<uint8_t*>(bits);
  for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    out[i + 0] = image.rgba[i + 2];
    out[i + 1] = image.rgba[i + 1];
    out[i + 2] = image.rgba[i + 0];
    out[i + 3] = image.rgba[i + 3];
  }
  GdiFlush();

  // Monochrome rows are padded to 16 bits; an all-zero mask lets the alpha decide.
  const size_t row_bytes = static_cast<size_t>((s + 15) / 16) * 2;
  const std::vector<uint8_t> zeros(row_bytes * s, 0);
  Bitmap mask(CreateBitmap(s, s, 1, 1, zeros.data()));

  ICONINFO icon{};
  icon.fIcon = TRUE;
  icon.hbmMask = mask.get();
  icon.hbmColor = colour.get();
  return CreateIconIndirect(&icon);  // copies both bitmaps; ours go with the wrappers
}

int taskbar_small_icon_metric() {
  // GetSystemMetrics answers for the DPI the process started with, and 96 on a
  // thread that is not DPI-aware; the taskbar follows its own monitor's scale.
  HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
  HMONITOR monitor = taskbar != nullptr ? MonitorFromWindow(taskbar, MONITOR_DEFAULTTOPRIMARY)
                                        : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  UINT dpi_x = 0, dpi_y = 0;
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0) dpi_x = GetDpiForSystem();
  return GetSystemMetricsForDpi(SM_CXSMICON, dpi_x);
}

HICON draw_mark(bool connected, bool dark) {
  return make_mark_icon(render_mark(taskbar_small_icon_metric(), connected, dark));
}

}  // namespace korvel
