/*
 * Implements OverlaySystem on one Xlib connection with two click-through windows on the 32-bit
 * ARGB visual: a dim layer with a disc subtracted from its bounding shape, and a sprite window
 * that is filled from the canvas's pixels. make checks the SHAPE, XFIXES and RENDER extensions and
 * the visual before it creates anything. The constructor then subscribes to compositor selection
 * changes, root property changes and, when available, RandR changes. pump_messages turns these
 * into a switch of compositor mode or stale DPI facts. Whether a compositor owns the _NET_WM_CM_S
 * selection decides between alpha blending and a 1-bit shape for the sprite, and whether the dim
 * window is ever mapped. Most calls that reach the server return early once the connection is
 * lost.
 */
#include "pointer/linux/x11_overlay.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "base/log.h"
#include "base/precise_sleep.h"
#include "pointer/linux/x11_cursors.h"
#include "pointer/linux/x11_facts.h"

// After the pointer's headers: Xlib defines None, which names a sprite kind there.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/shape.h>

namespace korvel {
namespace {

constexpr char kWindowName[] = "KorvelPointer";

// Brings values into the XRectangle's 16-bit fields. For example, an x of -40000 becomes -32768,
// and clamp16u turns a width of 70000 into 65535.
short clamp16(int64_t v) {
  return short(std::clamp<int64_t>(v, std::numeric_limits<short>::min(), std::numeric_limits<short>::max()));
}
unsigned short clamp16u(int64_t v) { return (unsigned short)std::clamp<int64_t>(v, 0, 0xFFFF); }

// The 32-bit TrueColor visual with an alpha channel and the usual ARGB layout,
// in which the canvas's B G R A bytes are one little-endian pixel.
std::optional<Visual*> argb_visual(Display* display) {
  XVisualInfo wanted{};
  wanted.screen = DefaultScreen(display);
  wanted.depth = 32;
  wanted.c_class = TrueColor;
  int count = 0;
  XVisualInfo* found = XGetVisualInfo(display, VisualScreenMask | VisualDepthMask | VisualClassMask, &wanted, &count);
  std::optional<Visual*> visual;
  // Takes the first depth-32 TrueColor visual whose RENDER format is direct with an alpha mask and
  // whose colour masks are in ARGB order. The result is nullopt when none qualifies, including
  // when XGetVisualInfo finds nothing.
  for (int i = 0; i < count && !visual; ++i) {
    const XRenderPictFormat* format = XRenderFindVisualFormat(display, found[i].visual);
    if (format != nullptr && format->type == PictTypeDirect && format->direct.alphaMask != 0 &&
        found[i].red_mask == 0xFF0000 && found[i].green_mask == 0xFF00 && found[i].blue_mask == 0xFF) {
      visual = found[i].visual;
    }
  }
  if (found != nullptr) XFree(found);
  return visual;
}

// Mouse events pass through: the window has no input area at all.
void let_clicks_through(Display* display, Window window) {
  // Zero rectangles with ShapeSet make the input region empty.
  XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
}

// Keeps the sprite's pixels on the client side. Whenever image_current_ is false and the window is
// mapped, put_sprite_image rebuilds what the window shows from them. The dim window is mapped only
// when the caller wants it and a compositor runs.
class X11Overlay final : public OverlaySystem {
 public:
  // The overlay, or why it can't be made on this connection.
  static std::variant<std::unique_ptr<OverlaySystem>, std::string> make(std::unique_ptr<X11Connection> connection);
  ~X11Overlay() override;

  std::chrono::steady_clock::time_point now() override;
  void pump_messages() override;
  void wait_for_change(const PointerShared& shared, std::chrono::milliseconds limit) override;
  void sleep_until(std::chrono::steady_clock::time_point when) override;
  std::optional<ScreenPoint> cursor_position() override;
  float dpi_scale_at(ScreenPoint point) override;
  void set_cursor_hidden(bool hide) override;

  bool load_sprite(const Canvas& canvas) override;
  void update_sprite(ScreenPoint position, uint32_t width, uint32_t height, uint8_t alpha) override;
  void show_sprite() override;
  void hide_sprite() override;

  ScreenRect virtual_screen() override;
  void set_dim_alpha(uint8_t alpha) override;
  void place_dim(ScreenRect screen) override;
  void cut_dim_hole(ScreenRect screen, ScreenPoint centre, int32_t radius) override;
  void show_dim() override;
  void hide_dim() override;
  void raise_windows() override;

 private:
  // The colormap was made for this visual; the destructor frees it.
  struct Visual32 {
    Visual* visual;
    Colormap colormap;
  };
  X11Overlay(std::unique_ptr<X11Connection> connection, Visual32 visual, Window dim, Window sprite,
             int fixes_event_base);

  Display* display() const { return connection_->display(); }
  bool composited() const;
  void note_compositor();
  void read_dpi_facts();
  // The image into the window, and without a compositor its shape too.
  void put_sprite_image();
  // Part of the image again, after an exposure.
  void repaint(ScreenRect area);
  // The image at the current constant alpha.
  const std::vector<uint8_t>& shown_pixels() const;
  void set_dim_mapped(bool mapped);

  std::unique_ptr<X11Connection> connection_;
  Visual32 visual_;
  Window dim_;
  Window sprite_;
  GC sprite_gc_;
  Atom compositor_selection_;
  Atom resource_manager_;
  // XFIXES event codes are offsets from this base, which pump_messages needs in order to recognise
  // selection notices.
  int fixes_event_base_;
  int randr_event_base_ = 0;
  bool has_randr_ = false;

  bool compositor_known_ = false;
  bool composited_ = false;

  // DPI facts, read again after an idle wait and when the server says they changed.
  bool dpi_stale_ = true;
  std::optional<float> xft_dpi_;
  std::vector<MonitorArea> monitors_;
  DesktopScale desktop_scale_;

  // The sprite: its pixels, what the window shows, and where.
  std::vector<uint8_t> pixels_;
  // pixels_ scaled by alpha_; it is rebuilt by put_sprite_image and read only while alpha_ is not
  // 255.
  std::vector<uint8_t> scaled_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  // The size last given to the server, compared so that an unchanged size only moves the window.
  uint32_t window_width_ = 0;
  uint32_t window_height_ = 0;
  uint8_t alpha_ = 255;
  // Cleared by a new sprite, a resize, an alpha change or a switch of compositor mode; set by
  // put_sprite_image.
  bool image_current_ = false;
  bool sprite_mapped_ = false;

  // What the caller asked for; dim_mapped_ is what the server has. They differ while no compositor
  // runs.
  bool dim_wanted_ = false;
  bool dim_mapped_ = false;
};

}  // namespace

std::variant<std::unique_ptr<OverlaySystem>, std::string> make_x11_overlay(std::unique_ptr<X11Connection> connection) {
  return X11Overlay::make(std::move(connection));
}

std::variant<std::unique_ptr<OverlaySystem>, std::string> X11Overlay::make(std::unique_ptr<X11Connection> connection) {
  Display* d = connection->display();
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // SHAPE 1.1 is the version that has input shapes, which let_clicks_through needs.
  if (!XShapeQueryExtension(d, &event_base, &error_base) || !XShapeQueryVersion(d, &major, &minor) ||
      std::pair(major, minor) < std::pair(1, 1)) {
    return std::string("the X server has no SHAPE extension 1.1");
  }
  int fixes_event_base = 0;
  // XFIXES 4 is the version that can hide the cursor.
  if (!XFixesQueryExtension(d, &fixes_event_base, &error_base) || !XFixesQueryVersion(d, &major, &minor) ||
      major < 4) {
    return std::string("the X server has no XFIXES extension 4");
  }
  if (!XRenderQueryExtension(d, &event_base, &error_base)) return std::string("the X server has no RENDER extension");
  const std::optional<Visual*> visual = argb_visual(d);
  if (!visual) return std::string("the X server has no 32-bit ARGB visual");

  const Window root = connection->root();
  // Errors are counted across the whole creation. The XSync below makes the server answer first,
  // so any refusal is counted before the comparison.
  const unsigned errors_before = connection->errors();
  // A window whose visual differs from its parent's needs its own colormap and border pixel, or
  // XCreateWindow fails with BadMatch.
  const Colormap colormap = XCreateColormap(d, root, *visual, AllocNone);
  XSetWindowAttributes attributes{};
  // Override-redirect keeps the window manager from placing or decorating the windows.
  attributes.override_redirect = True;
  attributes.colormap = colormap;
  attributes.border_pixel = 0;
  attributes.background_pixel = 0;  // fully transparent
  const unsigned long mask = CWOverrideRedirect | CWColormap | CWBorderPixel | CWBackPixel;
  auto make_window = [&] {
    Window w = XCreateWindow(d, root, 0, 0, 1, 1, 0, 32, InputOutput, *visual, mask, &attributes);
    XStoreName(d, w, kWindowName);
    let_clicks_through(d, w);
    return w;
  };
  const Window dim = make_window();
  const Window sprite = make_window();
  // Only the sprite needs exposures; the server paints the dim window's background itself.
  XSelectInput(d, sprite, ExposureMask);
  XSync(d, False);
  if (connection->errors() != errors_before || connection->lost()) {
    return std::string("the X server refused its windows");
  }
  return std::unique_ptr<OverlaySystem>(
      new X11Overlay(std::move(connection), {*visual, colormap}, dim, sprite, fixes_event_base));
}

X11Overlay::X11Overlay(std::unique_ptr<X11Connection> connection, Visual32 visual, Window dim, Window sprite,
                       int fixes_event_base)
    : connection_(std::move(connection)),
      visual_(visual),
      dim_(dim),
      sprite_(sprite),
      fixes_event_base_(fixes_event_base) {
  Display* d = display();
  const Window root = connection_->root();
  sprite_gc_ = XCreateGC(d, sprite_, 0, nullptr);
  // The compositing manager's selection for this screen, such as _NET_WM_CM_S0.
  const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
  compositor_selection_ = XInternAtom(d, selection.c_str(), False);
  resource_manager_ = XInternAtom(d, "RESOURCE_MANAGER", False);
  // A compositor that starts or stops takes or drops this selection.
  XFixesSelectSelectionInput(d, root, compositor_selection_,
                             XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  // Root property changes are how RESOURCE_MANAGER updates arrive.
  XSelectInput(d, root, PropertyChangeMask);
  int error_base = 0, major = 0, minor = 0;
  // RandR 1.5 is the version that has the XRRGetMonitors call used in read_dpi_facts; without it
  // no monitor list is read.
  if (XRRQueryExtension(d, &randr_event_base_, &error_base) && XRRQueryVersion(d, &major, &minor) &&
      std::pair(major, minor) >= std::pair(1, 5)) {
    has_randr_ = true;
    XRRSelectInput(d, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  }
  // The first call logs the starting mode and sets composited_.
  note_compositor();
}

X11Overlay::~X11Overlay() {
  // With the server gone its resources went too, and these calls could not reach it.
  if (connection_->lost()) return;
  XFreeGC(display(), sprite_gc_);
  XDestroyWindow(display(), sprite_);
  XDestroyWindow(display(), dim_);
  XFreeColormap(display(), visual_.colormap);
}

std::chrono::steady_clock::time_point X11Overlay::now() { return std::chrono::steady_clock::now(); }

bool X11Overlay::composited() const {
  return XGetSelectionOwner(display(), compositor_selection_) != None;
}

void X11Overlay::note_compositor() {
  const bool now_composited = composited();
  const bool first = !compositor_known_;
  // After the first call, only a change of mode goes on.
  if (!first && now_composited == composited_) return;
  if (now_composited) {
    if (!first) log_line("Big pointer: a compositor runs now: soft edges, and Spot dims the screen.");
    // Clears the bounding shape, so the whole window shows and the compositor blends it by alpha.
    XShapeCombineMask(display(), sprite_, ShapeBounding, 0, 0, None, ShapeSet);
  } else {
    log_line(first ? "Big pointer: no compositor, so the pointer has hard edges and Spot doesn't dim the screen."
                   : "Big pointer: the compositor stopped: hard edges, and Spot doesn't dim the screen.");
  }
  compositor_known_ = true;
  composited_ = now_composited;
  // Shape and blending differ between the modes, so the image is pushed again, and the dim layer
  // follows the compositor.
  image_current_ = false;
  if (sprite_mapped_) put_sprite_image();
  set_dim_mapped(dim_wanted_ && composited_);
}

void X11Overlay::pump_messages() {
  Display* d = display();
  // XPending reads what the server has sent. The loop also stops once the connection is lost.
  while (!connection_->lost() && XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == Expose && event.xexpose.window == sprite_) {
      // Only what was uncovered: the rest still shows the image.
      const XExposeEvent& e = event.xexpose;
      if (sprite_mapped_) repaint({e.x, e.y, e.width, e.height});
    } else if (event.type == fixes_event_base_ + XFixesSelectionNotify) {
      note_compositor();
    } else if (event.type == PropertyNotify) {
      if (event.xproperty.atom == resource_manager_) dpi_stale_ = true;
    } else if (has_randr_ && (event.type == randr_event_base_ + RRScreenChangeNotify ||
                              event.type == randr_event_base_ + RRNotify)) {
      // Keeps Xlib's idea of the screen size current, which virtual_screen reads through
      // DisplayWidth and DisplayHeight.
      XRRUpdateConfiguration(&event);
      dpi_stale_ = true;
    }
  }
}

void X11Overlay::wait_for_change(const PointerShared& shared, std::chrono::milliseconds limit) {
  // Sends queued drawing before blocking, so the screen doesn't lag behind for the length of the
  // wait.
  XFlush(display());
  shared.wait_for_change(limit);
  // Settings may have changed while nothing showed; read them again when something does.
  dpi_stale_ = true;
}

void X11Overlay::sleep_until(std::chrono::steady_clock::time_point when) {
  XFlush(display());
  sleep_until_precise(when);
}

std::optional<ScreenPoint> X11Overlay::cursor_position() {
  if (connection_->lost()) return std::nullopt;
  Window root_return = None, child = None;
  int x = 0, y = 0, window_x = 0, window_y = 0;
  unsigned buttons = 0;
  // The connection is tested after the call because the query itself may be what loses it.
  if (!XQueryPointer(display(), connection_->root(), &root_return, &child, &x, &y, &window_x, &window_y, &buttons) ||
      connection_->lost()) {
    return std::nullopt;  // on another screen, or the server is gone
  }
  return ScreenPoint{x, y};
}

void X11Overlay::read_dpi_facts() {
  Display* d = display();
  const Window root = connection_->root();
  xft_dpi_.reset();
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  // Reads up to 1 << 16 32-bit units, which is 256 KiB; anything beyond that is ignored.
  if (XGetWindowProperty(d, root, resource_manager_, 0, 1 << 16, False, XA_STRING, &type, &format, &count, &remaining,
                         &data) == Success &&
      data != nullptr) {
    // A property of another type or format leaves the DPI unset.
    if (type == XA_STRING && format == 8) xft_dpi_ = xft_dpi(std::string_view(reinterpret_cast<char*>(data), count));
    XFree(data);
  }
  monitors_.clear();
  if (has_randr_) {
    int n = 0;
    // True asks only for active monitors.
    if (XRRMonitorInfo* found = XRRGetMonitors(d, root, True, &n)) {
      for (int i = 0; i < n; ++i) {
        // A monitor without a name atom gets an empty name, which monitor_scale never matches.
        char* name = found[i].name != None ? XGetAtomName(d, found[i].name) : nullptr;
        monitors_.push_back({{found[i].x, found[i].y, found[i].width, found[i].height}, name ? name : ""});
        if (name) XFree(name);
      }
      XRRFreeMonitors(found);
    }
  }
  // This reads the process's own environment again each time the facts are refreshed.
  desktop_scale_ = desktop_scale(std::getenv("GDK_SCALE"), std::getenv("QT_SCALE_FACTOR"),
                                 std::getenv("QT_SCREEN_SCALE_FACTORS"));
  dpi_stale_ = false;
}

float X11Overlay::dpi_scale_at(ScreenPoint point) {
  // With the server gone, the scale is 1.
  if (connection_->lost()) return 1.0f;
  if (dpi_stale_) read_dpi_facts();
  return dpi_scale_for(point, xft_dpi_, desktop_scale_, monitors_);
}

void X11Overlay::set_cursor_hidden(bool hide) { system_cursors().set_cursor_hidden(hide); }

bool X11Overlay::load_sprite(const Canvas& canvas) {
  // Copied, so the canvas may change afterwards. The image goes to the server on the next
  // show_sprite, or on an update_sprite while mapped.
  pixels_.assign(canvas.pixels.begin(), canvas.pixels.end());
  width_ = canvas.width;
  height_ = canvas.height;
  image_current_ = false;
  return true;
}

// scaled_ only holds the current alpha after put_sprite_image has computed it, so it must not be
// read before then.
const std::vector<uint8_t>& X11Overlay::shown_pixels() const { return alpha_ != 255 ? scaled_ : pixels_; }

void X11Overlay::put_sprite_image() {
  if (connection_->lost() || pixels_.empty()) return;
  // scale_pixels runs before the shape is computed, so the shape follows the faded alpha: at alpha
  // 128 a pixel of alpha 200 drops to 100 and leaves the shape.
  if (alpha_ != 255) scale_pixels(pixels_, alpha_, scaled_);
  if (!composited_) {
    // Without a compositor alpha is ignored: cut the window to the sprite's shape,
    // before the image goes in, so that what the new shape uncovers is drawn at once.
    std::vector<XRectangle> runs;
    for (const ScreenRect& r : shape_runs(shown_pixels().data(), width_, height_)) {
      runs.push_back({clamp16(r.x), clamp16(r.y), clamp16u(r.width), clamp16u(r.height)});
    }
    // The runs come top to bottom and left to right, which YXSorted promises. A fully transparent
    // sprite gives no runs, and the window shows nothing.
    XShapeCombineRectangles(display(), sprite_, ShapeBounding, 0, 0, runs.data(), int(runs.size()), ShapeSet,
                            YXSorted);
  }
  repaint({0, 0, int32_t(width_), int32_t(height_)});
  image_current_ = true;
}

void X11Overlay::repaint(ScreenRect area) {
  const std::vector<uint8_t>& source = shown_pixels();
  // Returns with no sprite loaded, or when the pixels don't match width_ * height_ * 4.
  if (connection_->lost() || source.size() != size_t(width_) * height_ * 4) return;
  const int32_t x = std::max(area.x, 0);
  const int32_t y = std::max(area.y, 0);
  // Clips the area to the image. An exposure at x -5 with width 20 on a sprite 10 wide gives x 0
  // and w = min(15, 10) - 0 = 10.
  const int32_t w = std::min<int64_t>(int64_t(area.x) + area.width, width_) - x;
  const int32_t h = std::min<int64_t>(int64_t(area.y) + area.height, height_) - y;
  if (w <= 0 || h <= 0) return;
  // The XImage wraps the whole buffer without copying it, and XPutImage sends only the clipped
  // part.
  XImage* image = XCreateImage(display(), visual_.visual, 32, ZPixmap, 0,
                               reinterpret_cast<char*>(const_cast<uint8_t*>(source.data())), width_, height_, 32,
                               int(width_ * 4));
  if (image == nullptr) return;
  image->byte_order = LSBFirst;  // B G R A in memory, whatever the server's order
  XPutImage(display(), sprite_, sprite_gc_, image, x, y, x, y, unsigned(w), unsigned(h));
  // XDestroyImage would otherwise free the buffer.
  image->data = nullptr;  // the pixels are ours
  XDestroyImage(image);
}

void X11Overlay::update_sprite(ScreenPoint position, uint32_t width, uint32_t height, uint8_t alpha) {
  if (connection_->lost()) return;
  // A resize leaves the image stale, so it is pushed again below.
  if (width != window_width_ || height != window_height_) {
    XMoveResizeWindow(display(), sprite_, position.x, position.y, width, height);
    window_width_ = width;
    window_height_ = height;
    image_current_ = false;
  } else {
    XMoveWindow(display(), sprite_, position.x, position.y);
  }
  if (alpha != alpha_) {
    alpha_ = alpha;
    image_current_ = false;
  }
  // An unmapped window is drawn later, by show_sprite.
  if (!image_current_ && sprite_mapped_) put_sprite_image();
}

void X11Overlay::show_sprite() {
  if (connection_->lost()) return;
  XMapRaised(display(), sprite_);
  sprite_mapped_ = true;
  put_sprite_image();  // an unmapped window keeps no pixels
}

void X11Overlay::hide_sprite() {
  if (connection_->lost()) return;
  XUnmapWindow(display(), sprite_);
  sprite_mapped_ = false;
}

ScreenRect X11Overlay::virtual_screen() {
  const int s = DefaultScreen(display());
  // The default screen's size as Xlib keeps it.
  return {0, 0, DisplayWidth(display(), s), DisplayHeight(display(), s)};
}

void X11Overlay::set_dim_alpha(uint8_t alpha) {
  if (connection_->lost()) return;
  // Premultiplied black at that alpha.
  XSetWindowBackground(display(), dim_, static_cast<unsigned long>(alpha) << 24);
  // An unmapped window takes its new background when it is next mapped.
  if (dim_mapped_) XClearWindow(display(), dim_);
}

void X11Overlay::place_dim(ScreenRect s) {
  if (connection_->lost()) return;
  // X refuses a zero size, so each side is at least 1.
  XMoveResizeWindow(display(), dim_, s.x, s.y, unsigned(std::max(s.width, 1)), unsigned(std::max(s.height, 1)));
}

void X11Overlay::cut_dim_hole(ScreenRect s, ScreenPoint c, int32_t radius) {
  if (connection_->lost()) return;
  // The shape is reset to the whole window first, so only the newest hole is subtracted. The disc
  // is centred in window coordinates, hence the subtraction of the screen origin.
  XRectangle whole{0, 0, clamp16u(s.width), clamp16u(s.height)};
  XShapeCombineRectangles(display(), dim_, ShapeBounding, 0, 0, &whole, 1, ShapeSet, YXBanded);
  std::vector<XRectangle> hole;
  for (const ScreenRect& r : disc_rows({c.x - s.x, c.y - s.y}, radius)) {
    hole.push_back({clamp16(r.x), clamp16(r.y), clamp16u(r.width), clamp16u(r.height)});
  }
  if (!hole.empty()) {
    // disc_rows gives one rectangle per row, top to bottom, which YXBanded promises.
    XShapeCombineRectangles(display(), dim_, ShapeBounding, 0, 0, hole.data(), int(hole.size()), ShapeSubtract,
                            YXBanded);
  }
}

void X11Overlay::set_dim_mapped(bool mapped) {
  if (mapped == dim_mapped_ || connection_->lost()) return;
  if (mapped) {
    XMapRaised(display(), dim_);
    // Mapping the dim layer raised it, so the sprite goes back above it.
    XRaiseWindow(display(), sprite_);
  } else {
    XUnmapWindow(display(), dim_);
  }
  dim_mapped_ = mapped;
}

void X11Overlay::show_dim() {
  dim_wanted_ = true;
  // Without a compositor this only records the wish; note_compositor maps the layer if one starts.
  set_dim_mapped(composited_);
}

void X11Overlay::hide_dim() {
  dim_wanted_ = false;
  set_dim_mapped(false);
}

void X11Overlay::raise_windows() {
  if (connection_->lost()) return;
  // Dim first and sprite second, so the sprite ends on top.
  XRaiseWindow(display(), dim_);
  XRaiseWindow(display(), sprite_);
}

}  // namespace korvel
