// The big pointer's two layered windows and its thread.
#include <windows.h>
#include <shellscalingapi.h>

#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "base/log.h"
#include "base/precise_sleep.h"
#include "base/thread_name.h"
#include "base/win/error_text.h"
#include "pointer/overlay.h"
#include "pointer/pointer_start.h"
#include "pointer/ready_report.h"
#include "pointer/win/overlay_windows.h"
#include "pointer/win/system_cursors.h"

namespace korvel {
namespace {

// Registered by make_overlay_windows and used by make_window for both windows, so the dim layer
// and the sprite share one window procedure.
constexpr wchar_t kClassName[] = L"KorvelPointer";
// Layered plus transparent lets clicks pass through to the windows below. The tool-window style
// keeps the windows off the taskbar, and no-activate keeps focus with the user's own window.
constexpr DWORD kExStyle = WS_EX_TOPMOST | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE;

// Refusing activation on a click and answering every hit test with HTTRANSPARENT means mouse input
// goes to whatever lies beneath; all other messages get default handling.
LRESULT CALLBACK pointer_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_NCHITTEST: return HTTRANSPARENT;
    default: return DefWindowProcW(window, message, wparam, lparam);
  }
}

// Deleter for Window, so each window is destroyed when its owner drops it. Win32 lets only the
// creating thread destroy a window, so owners must go away on the pointer thread.
struct WindowCloser {
  void operator()(HWND window) const { DestroyWindow(window); }
};
using Window = std::unique_ptr<std::remove_pointer_t<HWND>, WindowCloser>;

// A top-down 32-bit DIB section selected into its own memory DC.
class SpriteBitmap {
 public:
  // The negative height makes a top-down DIB, whose first row in memory is the top row. On any
  // failure, whatever was already made is released and null is returned. The bitmap stays selected
  // into the DC for the object's whole life, and the object it replaced is kept for the
  // destructor.
  static std::unique_ptr<SpriteBitmap> make(uint32_t width, uint32_t height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = LONG(width);
    info.bmiHeader.biHeight = -LONG(height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) {
      if (bitmap != nullptr) DeleteObject(bitmap);
      return nullptr;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) {
      DeleteObject(bitmap);
      return nullptr;
    }
    return std::unique_ptr<SpriteBitmap>(new SpriteBitmap(dc, bitmap, SelectObject(dc, bitmap), bits, width, height));
  }
  // The bitmap is swapped out of the DC before the DC and the bitmap are deleted, because a bitmap
  // still selected into a DC is not freed.
  ~SpriteBitmap() {
    SelectObject(dc_, previous_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
  }
  SpriteBitmap(const SpriteBitmap&) = delete;
  SpriteBitmap& operator=(const SpriteBitmap&) = delete;

  HDC dc() const { return dc_; }
  void* bits() const { return bits_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  // Private, so the only way to get one is make, which supplies a ready DC, bitmap and pixel
  // pointer.
  SpriteBitmap(HDC dc, HBITMAP bitmap, HGDIOBJ previous, void* bits, uint32_t width, uint32_t height)
      : dc_(dc), bitmap_(bitmap), previous_(previous), bits_(bits), width_(width), height_(height) {}
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ previous_;
  void* bits_;
  uint32_t width_;
  uint32_t height_;
};

class WindowsOverlay final : public OverlaySystem {
 public:
  WindowsOverlay(Window dim, Window sprite) : dim_(std::move(dim)), sprite_(std::move(sprite)) {}

  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }

  // Drains every queued message of this thread without blocking. The windows belong to this
  // thread, so the frame loop must call this for them to keep working.
  void pump_messages() override {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }

  void wait_for_change(const PointerShared& shared, std::chrono::milliseconds limit) override {
    shared.wait_for_change(limit);
  }

  // A plain sleep would last whole timer periods (15.6 ms by default), holding the
  // loop near 64 passes a second.
  void sleep_until(std::chrono::steady_clock::time_point when) override { sleep_until_precise(when); }

  // Empty when GetCursorPos fails.
  std::optional<ScreenPoint> cursor_position() override {
    POINT p;
    if (!GetCursorPos(&p)) return std::nullopt;
    return ScreenPoint{p.x, p.y};
  }

  // Effective DPI over 96: for example, 144 dpi gives 1.5. A point off every monitor uses the
  // nearest one, and a failed query or a zero DPI gives 1.0.
  float dpi_scale_at(ScreenPoint point) override {
    HMONITOR monitor = MonitorFromPoint(POINT{point.x, point.y}, MONITOR_DEFAULTTONEAREST);
    UINT x = 0, y = 0;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0) return 1.0f;
    return float(x) / 96.0f;
  }

  void set_cursor_hidden(bool hide) override { system_cursors().set_cursor_hidden(hide); }

  // The DIB is remade only when the canvas size changes. If that fails, bitmap_ stays null and
  // false is returned. GdiFlush finishes any pending GDI work on the bitmap before its bits are
  // written directly.
  bool load_sprite(const Canvas& canvas) override {
    if (!bitmap_ || bitmap_->width() != canvas.width || bitmap_->height() != canvas.height) {
      bitmap_.reset();
      bitmap_ = SpriteBitmap::make(canvas.width, canvas.height);
      if (!bitmap_) return false;
    }
    GdiFlush();
    std::memcpy(bitmap_->bits(), canvas.pixels.data(), canvas.pixels.size());
    return true;
  }

  // Draws the most recently loaded bitmap at `position`. With AC_SRC_ALPHA the pixels are taken as
  // premultiplied per-pixel alpha, which is then scaled by `alpha`.
  void update_sprite(ScreenPoint position, uint32_t width, uint32_t height, uint8_t alpha) override {
    POINT to{position.x, position.y};
    SIZE size{LONG(width), LONG(height)};
    POINT from{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
    UpdateLayeredWindow(sprite_.get(), nullptr, &to, &size, bitmap_->dc(), &from, 0, &blend, ULW_ALPHA);
  }

  void show_sprite() override { ShowWindow(sprite_.get(), SW_SHOWNOACTIVATE); }
  void hide_sprite() override { ShowWindow(sprite_.get(), SW_HIDE); }

  // The rectangle spanning all monitors; x and y are negative when a monitor lies left of or above
  // the primary one.
  ScreenRect virtual_screen() override {
    return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  }

  // One alpha for the whole dim window. Its class brush paints it black, so this sets how dark the
  // screen gets.
  void set_dim_alpha(uint8_t alpha) override { SetLayeredWindowAttributes(dim_.get(), 0, alpha, LWA_ALPHA); }

  void place_dim(ScreenRect s) override {
    SetWindowPos(dim_.get(), HWND_TOPMOST, s.x, s.y, s.width, s.height, SWP_NOACTIVATE);
  }

  // Region coordinates are relative to the window, so the screen-space centre is shifted by the
  // window's origin. For example, s at (-1920, 0) and c = (100, 200) with r = 50 give the ellipse
  // (1970, 150)–(2070, 250).
  void cut_dim_hole(ScreenRect s, ScreenPoint c, int32_t r) override {
    HRGN region = CreateRectRgn(0, 0, s.width, s.height);
    HRGN hole = CreateEllipticRgn(c.x - s.x - r, c.y - s.y - r, c.x - s.x + r, c.y - s.y + r);
    if (region != nullptr && hole != nullptr) CombineRgn(region, region, hole, RGN_DIFF);
    if (hole != nullptr) DeleteObject(hole);
    // On success the system owns the region.
    if (region != nullptr && !SetWindowRgn(dim_.get(), region, TRUE)) DeleteObject(region);
  }

  // Showing the dim window can put it above the sprite, so the sprite is raised again afterwards
  // to stay on top of it.
  void show_dim() override {
    ShowWindow(dim_.get(), SW_SHOWNOACTIVATE);
    SetWindowPos(sprite_.get(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
  }

  void hide_dim() override { ShowWindow(dim_.get(), SW_HIDE); }

  // Dim first, then sprite, so the sprite ends up above the dim layer in the topmost band.
  void raise_windows() override {
    for (HWND w : {dim_.get(), sprite_.get()})
      SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }

 private:
  Window dim_;
  Window sprite_;
  std::unique_ptr<SpriteBitmap> bitmap_;
};

// A 1 × 1 popup at the origin; place_dim and update_sprite give it its real place and size.
Window make_window(HINSTANCE module) {
  return Window(CreateWindowExW(kExStyle, kClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, module, nullptr));
}

// The windows are made here so that this thread owns them and can pump their messages. The promise
// is set exactly once on either path, and on success the pass loop never returns.
void pointer_thread(std::shared_ptr<PointerShared> shared, std::promise<bool> ready) {
  name_current_thread("pointer");
  DWORD error = 0;
  std::unique_ptr<OverlaySystem> system = make_overlay_windows(error);
  if (!system) {
    log_line("Big pointer: off, can't make its window (" + error_text(error) + ").");
    ready.set_value(false);
    return;
  }
  PointerOverlay overlay(*system, *shared);
  ready.set_value(true);
  for (;;) overlay.run_pass();
}

}  // namespace

// Per-monitor v2 awareness comes first, so cursor positions, metrics and window placement on this
// thread are all in physical pixels.
std::unique_ptr<OverlaySystem> make_overlay_windows(DWORD& error) {
  SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = pointer_window_proc;
  window_class.hInstance = module;
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  window_class.lpszClassName = kClassName;
  RegisterClassExW(&window_class);

  // The sprite window is tried only once the dim window exists, so the code from GetLastError
  // belongs to the first call that failed.
  Window dim = module != nullptr ? make_window(module) : nullptr;
  Window sprite = dim ? make_window(module) : nullptr;
  if (!sprite) {
    error = GetLastError();
    return nullptr;
  }
  return std::make_unique<WindowsOverlay>(std::move(dim), std::move(sprite));
}

bool start_big_pointer(std::shared_ptr<PointerShared> shared) {
  return start_reporting_thread(pointer_thread, std::move(shared));
}

}  // namespace korvel
