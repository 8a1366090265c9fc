/*
 * Drives the desktop through KWin's fake input protocol. open binds the global, checks its
 * version, authenticates and makes one round trip so that the session's keymap arrives before the
 * worker starts. Each public call posts a closure to the worker thread, which issues the protocol
 * requests. Key strokes and text go through the keymap's lookup when it has one. held_ records
 * every code sent down so that release_held can let them go; strokes, text and release_held hold
 * held_mutex_ while they touch it. Wheel amounts become notches on the caller's thread, before
 * anything is posted.
 */
#include "output/linux/kwin_injector.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <atomic>
#include <cmath>
#include <set>

#include "base/log.h"
#include "fake-input-client.h"
#include "output/text_walk.h"

namespace korvel {
namespace {

constexpr uint32_t kVersion = 4;  // keyboard_key came with version 4, absolute motion with 3
constexpr double kNotchValue = 15.0;  // one wheel notch, as wl_pointer's axis events count it

}  // namespace

bool KWinInjector::offered(const WaylandConnection& connection) {
  return connection.offers(org_kde_kwin_fake_input_interface.name);
}

std::variant<std::unique_ptr<KWinInjector>, std::string> KWinInjector::open(
    std::unique_ptr<WaylandConnection> connection) {
  auto* input = static_cast<org_kde_kwin_fake_input*>(connection->bind(&org_kde_kwin_fake_input_interface, kVersion));
  if (!input) return std::string("the compositor offers no fake input");
  // An object bound at a lower version lacks keyboard_key, so it is destroyed here and open fails
  // rather than leaking it.
  if (org_kde_kwin_fake_input_get_version(input) < kVersion) {
    org_kde_kwin_fake_input_destroy(input);
    return std::string("KWin's fake input is older than version 4 (no keys)");
  }
  org_kde_kwin_fake_input_authenticate(input, "Korvel", "Pointer and keyboard from your phone or watch");
  // The round trip also brings the session's keymap.
  auto keymap = std::make_unique<WaylandKeymap>(*connection);
  // A failed round trip leaves the connection's failure text, which the message carries.
  if (wl_display_roundtrip(connection->display()) < 0) return "KWin refused fake input (" + connection->failure() + ")";
  // The constructor is private, so `new` is used instead of make_unique; the worker starts only
  // once the object is fully built.
  std::unique_ptr<KWinInjector> injector(new KWinInjector(std::move(connection), input, std::move(keymap)));
  injector->start();
  return injector;
}

KWinInjector::KWinInjector(std::unique_ptr<WaylandConnection> connection, org_kde_kwin_fake_input* input,
                           std::unique_ptr<WaylandKeymap> keymap)
    : WaylandInjector(std::move(connection)), input_(input), keymap_(std::move(keymap)) {}

// The keymap and the fake input object are released only after finish(); the last flush sends the
// destroy request to the compositor.
KWinInjector::~KWinInjector() {
  finish();
  keymap_.reset();
  org_kde_kwin_fake_input_destroy(input_);
  worker_.connection().flush();
}

void KWinInjector::point(double x, double y) {
  worker_.post([this, x, y] {
    const auto box = worker_.layout();
    // With no known layout the pointer is left where it is.
    if (!box) return;
    // The far edge is the layout's last pixel, as on X11.
    const double px = box->x + std::round(x * (box->width - 1));
    const double py = box->y + std::round(y * (box->height - 1));
    org_kde_kwin_fake_input_pointer_motion_absolute(input_, wl_fixed_from_double(px), wl_fixed_from_double(py));
    note_pointed(int32_t(px), int32_t(py));
  });
}

void KWinInjector::move(int32_t dx, int32_t dy) {
  worker_.post([this, dx, dy] {
    org_kde_kwin_fake_input_pointer_motion(input_, wl_fixed_from_int(dx), wl_fixed_from_int(dy));
    note_moved(dx, dy);
  });
}

// Runs on the worker with held_mutex_ taken by its callers; mouse buttons and keys use different
// requests, but held_ tracks both.
void KWinInjector::send(uint16_t code, bool down) {
  const uint32_t state = down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED;
  if (is_mouse_button(code)) {
    org_kde_kwin_fake_input_button(input_, code, state);
  } else {
    org_kde_kwin_fake_input_keyboard_key(input_, code, state);
  }
  if (down) held_.insert(code); else held_.erase(code);
}

void KWinInjector::strokes(std::span<const KeyStroke> strokes) {
  // The span is copied because it may not outlive this call.
  worker_.post([this, list = std::vector<KeyStroke>(strokes.begin(), strokes.end())] {
    std::lock_guard lock(held_mutex_);
    const KeymapLookup* lookup = keymap_->lookup();
    for (const KeyStroke& stroke : list) {
      // Keys go where the session's layout has their character.
      const KeyStroke s = lookup ? routes_.route(*lookup, stroke) : stroke;
      send(s.code, s.down);
    }
  });
}

void KWinInjector::wheel(int32_t vertical, int32_t horizontal) {
  // Whole notches are taken here; when neither axis yields one, nothing is posted.
  const int64_t up = vertical_.notches(vertical);
  const int64_t right = horizontal_.notches(horizontal);
  if (up == 0 && right == 0) return;
  worker_.post([this, up, right] {
    // Up is negative on Wayland's vertical axis.
    if (up != 0) org_kde_kwin_fake_input_axis(input_, WL_POINTER_AXIS_VERTICAL_SCROLL, wl_fixed_from_double(-kNotchValue * up));
    if (right != 0) {
      org_kde_kwin_fake_input_axis(input_, WL_POINTER_AXIS_HORIZONTAL_SCROLL, wl_fixed_from_double(kNotchValue * right));
    }
  });
}

void KWinInjector::text(std::u32string characters) {
  worker_.post([this, characters = std::move(characters)] {
    std::lock_guard lock(held_mutex_);
    const KeymapLookup* lookup = keymap_->lookup();
    // A Shift that the remote holds would turn every letter into a capital: let go while typing.
    std::vector<uint16_t> lifted;
    for (uint16_t shift : {KEY_LEFTSHIFT, KEY_RIGHTSHIFT}) {
      if (held_.count(shift)) lifted.push_back(shift);
    }
    for (uint16_t shift : lifted) send(shift, false);
    std::set<char32_t> missing;
    for (char32_t c : characters) {
      auto tap = lookup ? lookup->tap_for(c) : std::nullopt;
      const auto shift = lookup ? lookup->shift_code() : std::nullopt;
      const auto level3 = lookup ? lookup->level3_code() : std::nullopt;
      // A tap that needs Shift or AltGr when the keymap names no key for that modifier counts as
      // missing.
      if (tap && ((tap->shift && !shift) || (tap->level3 && !level3))) tap.reset();
      if (!tap) {
        // Each missing character is logged once per call, however often it occurs.
        if (missing.insert(c).second) {
          log_line("Desktop input: KWin's fake input can't type " + code_point_name(c) + ": skipped.");
        }
        continue;
      }
      // Modifiers go down before the key and come up after it, in reverse order.
      if (tap->shift) send(*shift, true);
      if (tap->level3) send(*level3, true);
      send(tap->code, true);
      send(tap->code, false);
      if (tap->level3) send(*level3, false);
      if (tap->shift) send(*shift, false);
    }
    for (uint16_t shift : lifted) send(shift, true);
  });
}

void KWinInjector::release_held() {
  std::lock_guard lock(held_mutex_);
  if (!worker_.gone()) {
    // held_ is copied first because send erases from it during the loop; once the worker has gone,
    // held_ is only cleared.
    for (uint16_t code : std::set<uint16_t>(held_)) send(code, false);
    worker_.connection().settle();
  }
  held_.clear();
}

}  // namespace korvel
