#include "pointer/linux/wayland_overlay.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <map>
#include <vector>

#include "base/linux/wayland_connection.h"
#include "base/log.h"
#include "base/precise_sleep.h"
#include "fractional-scale-v1-client.h"
#include "pointer/linux/frame_wait.h"
#include "pointer/linux/layer_frame.h"
#include "pointer/linux/preferred_scale.h"
#include "pointer/linux/surface_closes.h"
#include "pointer/linux/surface_scale.h"
#include "pointer/linux/x11_facts.h"
#include "pointer/sent_position.h"
#include "viewporter-client.h"
#include "wlr-layer-shell-unstable-v1-client.h"

namespace korvel {
namespace {

constexpr char kNamespace[] = "korvel-pointer";

// A shared-memory buffer of premultiplied ARGB pixels, mapped while it lives.
class ShmBuffer {
 public:
  static std::unique_ptr<ShmBuffer> make(wl_shm* shm, uint32_t width, uint32_t height) {
    const size_t size = size_t(width) * height * 4;
    const int fd = memfd_create("korvel-pointer", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    void* data = ftruncate(fd, off_t(size)) == 0 ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                                 : MAP_FAILED;
    if (data == MAP_FAILED) {
      close(fd);
      return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(size));
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, int32_t(width), int32_t(height), int32_t(width * 4), WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return std::unique_ptr<ShmBuffer>(new ShmBuffer(buffer, static_cast<uint8_t*>(data), size, width, height));
  }
  ~ShmBuffer() {
    wl_buffer_destroy(buffer_);
    munmap(data_, size_);
  }
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;

  wl_buffer* buffer() const { return buffer_; }
  std::span<uint8_t> pixels() { return {data_, size_}; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  bool busy = false;  // the compositor holds it
  std::optional<FrameContent> held;  // what the pixels show; none: unknown

 private:
  ShmBuffer(wl_buffer* buffer, uint8_t* data, size_t size, uint32_t width, uint32_t height)
      : buffer_(buffer), data_(data), size_(size), width_(width), height_(height) {
    static const wl_buffer_listener listener = {[](void* self, wl_buffer*) { static_cast<ShmBuffer*>(self)->busy = false; }};
    wl_buffer_add_listener(buffer_, &listener, this);
  }
  wl_buffer* buffer_;
  uint8_t* data_;
  size_t size_;
  uint32_t width_;
  uint32_t height_;
};

// One output's layer surface, from its creation until the output goes, nothing shows
// or the compositor closes it.
struct OutputSurface {
  wl_output* output = nullptr;
  LayoutBox box;
  int32_t scale = 1;  // the output's integer scale
  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layer = nullptr;
  // Where the compositor offers fractional scale: the buffer at the preferred scale,
  // shown at the logical size through the viewport.
  wp_fractional_scale_v1* fraction = nullptr;
  wp_viewport* viewport = nullptr;
  PreferredScale preferred;
  wl_callback* frame = nullptr;
  FrameWait frames;
  bool configured = false;
  uint32_t width = 0;  // logical, as configured
  uint32_t height = 0;
  bool closed = false;  // by the compositor: to be destroyed
  bool dirty = true;
  std::vector<std::unique_ptr<ShmBuffer>> buffers;
  std::unique_ptr<ShmBuffer> placeholder;  // one clear pixel
  // What the last commit showed, so that the next damages only what changed; none:
  // the next damages everything.
  std::optional<FrameContent> shown;

  ~OutputSurface() {
    if (frame) wl_callback_destroy(frame);
    if (viewport) wp_viewport_destroy(viewport);
    if (fraction) wp_fractional_scale_v1_destroy(fraction);
    if (layer) zwlr_layer_surface_v1_destroy(layer);
    if (surface) wl_surface_destroy(surface);
  }
};

void layer_configure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width, uint32_t height) {
  auto* s = static_cast<OutputSurface*>(data);
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  s->configured = true;
  s->width = width;
  s->height = height;
  s->dirty = true;
}

void layer_closed(void* data, zwlr_layer_surface_v1*) { static_cast<OutputSurface*>(data)->closed = true; }

const zwlr_layer_surface_v1_listener kLayerListener = {layer_configure, layer_closed};

void frame_done(void* data, wl_callback* callback, uint32_t) {
  auto* s = static_cast<OutputSurface*>(data);
  wl_callback_destroy(callback);
  s->frame = nullptr;
  s->frames.came();
  if (s->preferred.frame_shown()) s->dirty = true;
}

const wl_callback_listener kFrameListener = {frame_done};

void preferred_scale(void* data, wp_fractional_scale_v1*, uint32_t scale) {
  auto* s = static_cast<OutputSurface*>(data);
  if (s->preferred.told(scale)) s->dirty = true;
}

const wp_fractional_scale_v1_listener kFractionListener = {preferred_scale};

// The connection and the globals the overlay uses.
struct Compositor {
  std::unique_ptr<WaylandConnection> connection;
  wl_compositor* compositor;
  wl_shm* shm;
  zwlr_layer_shell_v1* shell;
  // Both or neither: a fractional scale can't be shown without a viewport.
  wp_fractional_scale_manager_v1* fractions;
  wp_viewporter* viewporter;

  ~Compositor() {
    if (fractions) wp_fractional_scale_manager_v1_destroy(fractions);
    if (viewporter) wp_viewporter_destroy(viewporter);
    zwlr_layer_shell_v1_destroy(shell);
    wl_shm_destroy(shm);
    wl_compositor_destroy(compositor);
    connection->flush();
  }
};

std::variant<std::unique_ptr<Compositor>, std::string> connect() {
  auto opened = WaylandConnection::open();
  if (auto* reason = std::get_if<std::string>(&opened)) return *reason;
  auto connection = std::move(std::get<std::unique_ptr<WaylandConnection>>(opened));
  if (!connection->offers(zwlr_layer_shell_v1_interface.name)) {
    return std::string("the compositor has no layer shell (zwlr_layer_shell_v1) to draw above the windows");
  }
  if (!connection->offers(wl_compositor_interface.name) || !connection->offers(wl_shm_interface.name)) {
    return std::string("the compositor offers no surfaces in shared memory");
  }
  auto* compositor = static_cast<wl_compositor*>(connection->bind(&wl_compositor_interface, 4));
  auto* shm = static_cast<wl_shm*>(connection->bind(&wl_shm_interface, 1));
  auto* shell = static_cast<zwlr_layer_shell_v1*>(connection->bind(&zwlr_layer_shell_v1_interface, 1));
  wp_fractional_scale_manager_v1* fractions = nullptr;
  wp_viewporter* viewporter = nullptr;
  if (connection->offers(wp_fractional_scale_manager_v1_interface.name) &&
      connection->offers(wp_viewporter_interface.name)) {
    fractions = static_cast<wp_fractional_scale_manager_v1*>(
        connection->bind(&wp_fractional_scale_manager_v1_interface, 1));
    viewporter = static_cast<wp_viewporter*>(connection->bind(&wp_viewporter_interface, 1));
  }
  return std::unique_ptr<Compositor>(
      new Compositor{std::move(connection), compositor, shm, shell, fractions, viewporter});
}

class WaylandOverlay final : public OverlaySystem {
 public:
  explicit WaylandOverlay(std::unique_ptr<Compositor> compositor) : c_(std::move(compositor)) {}
  ~WaylandOverlay() override { surfaces_.clear(); }

  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void pump_messages() override;
  void wait_for_change(const PointerShared& shared, std::chrono::milliseconds limit) override {
    present();
    shared.wait_for_change(limit);
  }
  void sleep_until(std::chrono::steady_clock::time_point when) override {
    present();
    wait_for_frames();
    sleep_until_precise(when);
  }
  std::optional<ScreenPoint> cursor_position() override;
  float dpi_scale_at(ScreenPoint) override { return float(scale_) / float(kScaleUnit); }
  // Wayland lets no client hide the pointer; it shows beside the sprite.
  void set_cursor_hidden(bool) override {}

  bool load_sprite(const Canvas& canvas) override {
    pixels_.assign(canvas.pixels.begin(), canvas.pixels.end());
    width_ = canvas.width;
    height_ = canvas.height;
    scale_sprite();
    return true;
  }
  void update_sprite(ScreenPoint position, uint32_t, uint32_t, uint8_t alpha) override {
    position_ = position;
    if (alpha != alpha_) {
      alpha_ = alpha;
      scale_sprite();
    }
    changed();
  }
  void show_sprite() override {
    sprite_shown_ = true;
    changed();
  }
  void hide_sprite() override {
    sprite_shown_ = false;
    changed();
  }

  ScreenRect virtual_screen() override {
    const auto box = c_ ? c_->connection->layout().value_or(LayoutBox{}) : LayoutBox{};
    const ScreenPoint origin = layout_to_overlay({box.x, box.y}, scale_);
    return {origin.x, origin.y, scaled_length(box.width, scale_), scaled_length(box.height, scale_)};
  }
  void set_dim_alpha(uint8_t alpha) override {
    dim_.alpha = alpha;
    changed();
  }
  void place_dim(ScreenRect) override {}
  void cut_dim_hole(ScreenRect, ScreenPoint centre, int32_t radius) override {
    dim_.centre = centre;
    dim_.radius = radius;
    changed();
  }
  void show_dim() override {
    dim_shown_ = true;
    changed();
  }
  void hide_dim() override {
    dim_shown_ = false;
    changed();
  }
  // The overlay layer is above every window already.
  void raise_windows() override {}

 private:
  void changed() {
    for (auto& s : surfaces_) s->dirty = true;
  }
  void scale_sprite() {
    scale_pixels(pixels_, alpha_, shown_);
    changed();
  }
  // The surfaces made, dropped and drawn as the state and the outputs are now.
  void present();
  void follow_outputs();
  // Destroys the surfaces the compositor closed, as the layer shell asks.
  void drop_closed();
  void draw(OutputSurface& s);
  // One clear pixel over the whole output, so that the compositor tells the surface's
  // scale before its first frame is drawn.
  void draw_placeholder(OutputSurface& s, const LayoutBox& logical);
  // Commits what the surface was given, with a frame callback asked for.
  void commit(OutputSurface& s);
  // Until the frames committed are shown, so that the next pass draws when the outputs
  // take a new frame; at most FrameWait::kLimit.
  void wait_for_frames();
  // The scale the output is shown at, in 120ths: the fractional one its surface last
  // preferred, else its integer scale.
  uint32_t scale_of(wl_output* output, int32_t integer) const;
  // What the surfaces know of their outputs, kept for the next surfaces there.
  void remember_outputs();
  // Drops what is known of outputs that are gone, before a new one can have the same address.
  void forget_gone(const std::vector<WaylandConnection::OutputView>& outputs);

  // None while the compositor is gone; the surfaces go before it.
  std::unique_ptr<Compositor> c_;
  std::chrono::steady_clock::time_point next_connect_{};
  std::vector<std::unique_ptr<OutputSurface>> surfaces_;
  // What is known of each output while its surface comes and goes: its preferred
  // fractional scale, so that a sprite shown again starts at the right size, whether it
  // sends frame callbacks, its sizes as last told in the log, and when the compositor
  // closed its surface.
  struct OutputMemory {
    uint32_t preferred = 0;
    bool silent = false;
    std::string told;
    SurfaceCloses closes;
  };
  std::map<wl_output*, OutputMemory> memory_;
  // Overlay pixels are layout pixels times the scale of the output under the pointer.
  uint32_t scale_ = kScaleUnit;

  std::vector<uint8_t> pixels_;
  std::vector<uint8_t> shown_;  // at the sprite's opacity
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  ScreenPoint position_;
  uint8_t alpha_ = 255;
  bool sprite_shown_ = false;
  FrameDim dim_;
  bool dim_shown_ = false;
};

void WaylandOverlay::pump_messages() {
  using namespace std::chrono_literals;
  if (c_ && c_->connection->dispatch()) return;
  if (c_) {
    log_line("Big pointer: lost the Wayland compositor (" + c_->connection->failure() +
             "). It shows again when the compositor is back.");
    surfaces_.clear();
    memory_.clear();
    c_.reset();
  }
  // A compositor that restarts on the same display is found again.
  if (now() < next_connect_) return;
  next_connect_ = now() + 1s;
  auto made = connect();
  if (auto* got = std::get_if<std::unique_ptr<Compositor>>(&made)) {
    c_ = std::move(*got);
    log_line("Big pointer: the Wayland compositor is back.");
  }
}

uint32_t WaylandOverlay::scale_of(wl_output* output, int32_t integer) const {
  for (const auto& s : surfaces_) {
    if (s->output == output && s->preferred.value()) return s->preferred.value();
  }
  const auto found = memory_.find(output);
  return found != memory_.end() && found->second.preferred ? found->second.preferred : uint32_t(integer) * kScaleUnit;
}

void WaylandOverlay::forget_gone(const std::vector<WaylandConnection::OutputView>& outputs) {
  std::erase_if(memory_, [&](const auto& m) {
    return std::none_of(outputs.begin(), outputs.end(), [&](const auto& o) { return o.output == m.first; });
  });
}

void WaylandOverlay::remember_outputs() {
  for (const auto& s : surfaces_) {
    OutputMemory& m = memory_[s->output];
    if (s->preferred.value()) m.preferred = s->preferred.value();
    m.silent = s->frames.silent();
  }
}

std::optional<ScreenPoint> WaylandOverlay::cursor_position() {
  const std::optional<ScreenPoint> p = last_sent_position();
  if (!p || !c_) return std::nullopt;
  const auto outputs = c_->connection->outputs();
  forget_gone(outputs);
  for (const auto& o : outputs) {
    if (p->x >= o.box.x && p->x < o.box.x + o.box.width && p->y >= o.box.y && p->y < o.box.y + o.box.height) {
      const uint32_t scale = scale_of(o.output, o.scale);
      if (scale != scale_) {
        scale_ = scale;
        changed();
      }
    }
  }
  return layout_to_overlay(*p, scale_);
}

void WaylandOverlay::follow_outputs() {
  const auto outputs = c_->connection->outputs();
  std::erase_if(surfaces_, [&](const std::unique_ptr<OutputSurface>& s) {
    return std::none_of(outputs.begin(), outputs.end(), [&](const auto& o) { return o.output == s->output; });
  });
  forget_gone(outputs);
  remember_outputs();
  drop_closed();
  for (const auto& o : outputs) {
    auto found = std::find_if(surfaces_.begin(), surfaces_.end(), [&](const auto& s) { return s->output == o.output; });
    if (found != surfaces_.end()) {
      OutputSurface& s = **found;
      if (s.box != o.box || s.scale != o.scale) s.dirty = true;
      s.box = o.box;
      s.scale = o.scale;
      continue;
    }
    const OutputMemory& known = memory_[o.output];
    if (!known.closes.may_make(now())) continue;
    auto s = std::make_unique<OutputSurface>();
    s->output = o.output;
    s->frames = FrameWait(known.silent);
    s->box = o.box;
    s->scale = o.scale;
    s->surface = wl_compositor_create_surface(c_->compositor);
    wl_region* nothing = wl_compositor_create_region(c_->compositor);
    wl_surface_set_input_region(s->surface, nothing);  // every click goes to what is beneath
    wl_region_destroy(nothing);
    s->layer = zwlr_layer_shell_v1_get_layer_surface(c_->shell, s->surface, o.output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                      kNamespace);
    zwlr_layer_surface_v1_add_listener(s->layer, &kLayerListener, s.get());
    zwlr_layer_surface_v1_set_anchor(s->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                   ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                   ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(s->layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(s->layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    if (c_->fractions) {
      s->fraction = wp_fractional_scale_manager_v1_get_fractional_scale(c_->fractions, s->surface);
      wp_fractional_scale_v1_add_listener(s->fraction, &kFractionListener, s.get());
      s->viewport = wp_viewporter_get_viewport(c_->viewporter, s->surface);
      s->preferred = PreferredScale(known.preferred);
    }
    wl_surface_commit(s->surface);  // the compositor answers with the size
    surfaces_.push_back(std::move(s));
  }
}

void WaylandOverlay::drop_closed() {
  for (auto it = surfaces_.begin(); it != surfaces_.end();) {
    OutputSurface& s = **it;
    if (!s.closed) {
      ++it;
      continue;
    }
    if (memory_[s.output].closes.note(now())) {
      log_line("Big pointer: the compositor closed the overlay on the output at " + std::to_string(s.box.x) + "," +
               std::to_string(s.box.y) + "; a new one is made there a second after each close.");
    }
    it = surfaces_.erase(it);
  }
}

void WaylandOverlay::present() {
  if (!c_) return;
  if (!sprite_shown_ && !dim_shown_) {
    remember_outputs();
    surfaces_.clear();  // nothing on screen at all
  } else {
    follow_outputs();
    for (auto& s : surfaces_) {
      if (s->configured && s->dirty && !s->frame) draw(*s);
    }
  }
  c_->connection->flush();  // a failure shows in the next dispatch
}

void WaylandOverlay::wait_for_frames() {
  while (c_) {
    const auto start = now();
    std::optional<std::chrono::steady_clock::time_point> end;
    for (auto& s : surfaces_) {
      if (const auto until = s->frames.until(start)) end = std::max(end.value_or(*until), *until);
    }
    // A failure is found by the next pump_messages.
    if (!end || !c_->connection->dispatch(*end - start)) return;
  }
}

void WaylandOverlay::draw(OutputSurface& s) {
  // The configured size is the output's logical size: the surface is anchored to every edge.
  const LayoutBox logical{s.box.x, s.box.y, s.width ? int32_t(s.width) : s.box.width,
                          s.height ? int32_t(s.height) : s.box.height};
  // KWin tells a new surface the output's fractional scale only once a buffer is there.
  if (s.viewport && s.preferred.unsure()) {
    draw_placeholder(s, logical);
    return;
  }
  const bool fractional = s.viewport && s.preferred.value();
  const uint32_t scale = fractional ? s.preferred.value() : uint32_t(s.scale) * kScaleUnit;
  const auto width = uint32_t(scaled_length(logical.width, scale));
  const auto height = uint32_t(scaled_length(logical.height, scale));
  if (width == 0 || height == 0) return;
  std::optional<FrameDim> dim;
  if (dim_shown_) {
    dim = FrameDim{dim_.alpha, overlay_to_buffer(dim_.centre, scale_, logical, scale),
                   overlay_length_to_buffer(dim_.radius, scale_, scale)};
  }
  std::optional<FrameSprite> sprite;
  if (sprite_shown_) {
    sprite = FrameSprite{shown_, width_, height_, overlay_to_buffer(position_, scale_, logical, scale)};
  }
  // Nothing that shows on this output changed (the change is on another): no frame, so
  // that the next pass doesn't wait for this output's refresh.
  if (changed_areas(s.shown, frame_content(width, height, {0, 0}, dim, sprite)).empty()) {
    s.dirty = false;
    return;
  }
  std::erase_if(s.buffers, [&](const auto& b) { return !b->busy && (b->width() != width || b->height() != height); });
  auto free = std::find_if(s.buffers.begin(), s.buffers.end(), [](const auto& b) { return !b->busy; });
  if (free == s.buffers.end()) {
    if (s.buffers.size() >= 2) return;  // both with the compositor: drawn once one comes back
    auto made = ShmBuffer::make(c_->shm, width, height);
    if (!made) return;
    s.buffers.push_back(std::move(made));
    free = s.buffers.end() - 1;
  }
  ShmBuffer& b = **free;
  std::string sizes = "an output of " + std::to_string(logical.width) + "x" + std::to_string(logical.height) +
                      " drawn in " + std::to_string(width) + "x" + std::to_string(height) + " pixels";
  if (std::string& told = memory_[s.output].told; told != sizes) {
    log_line("big pointer: " + sizes);
    told = std::move(sizes);
  }
  // With two buffers in turn, a buffer holds the frame before last: redrawn only
  // where that frame and this one differ.
  FrameContent content = redraw_frame(b.pixels(), b.held, width, height, {0, 0}, dim, sprite);
  b.held = content;
  if (fractional) {
    wl_surface_set_buffer_scale(s.surface, 1);
    wp_viewport_set_destination(s.viewport, logical.width, logical.height);
  } else {
    wl_surface_set_buffer_scale(s.surface, s.scale);
  }
  wl_surface_attach(s.surface, b.buffer(), 0, 0);
  for (const ScreenRect& r : changed_areas(s.shown, content)) {
    wl_surface_damage_buffer(s.surface, r.x, r.y, r.width, r.height);
  }
  s.shown = std::move(content);
  commit(s);
  b.busy = true;
  s.dirty = false;
}

void WaylandOverlay::draw_placeholder(OutputSurface& s, const LayoutBox& logical) {
  if (!s.placeholder) s.placeholder = ShmBuffer::make(c_->shm, 1, 1);  // clear: a new memfd holds zeros
  if (!s.placeholder) return;
  wl_surface_set_buffer_scale(s.surface, 1);
  wp_viewport_set_destination(s.viewport, logical.width, logical.height);
  wl_surface_attach(s.surface, s.placeholder->buffer(), 0, 0);
  wl_surface_damage_buffer(s.surface, 0, 0, 1, 1);
  commit(s);  // still dirty: the frame is drawn once this one is shown
}

void WaylandOverlay::commit(OutputSurface& s) {
  s.frame = wl_surface_frame(s.surface);
  wl_callback_add_listener(s.frame, &kFrameListener, &s);
  wl_surface_commit(s.surface);
  s.frames.committed(now());
  s.preferred.drawn();
}

}  // namespace

std::variant<std::unique_ptr<OverlaySystem>, std::string> make_wayland_overlay() {
  auto made = connect();
  if (auto* reason = std::get_if<std::string>(&made)) return *reason;
  return std::unique_ptr<OverlaySystem>(new WaylandOverlay(std::move(std::get<std::unique_ptr<Compositor>>(made))));
}

}  // namespace korvel
