#include "output/linux/wayland_session_view.h"

#include <wayland-client.h>

#include "output/linux/wayland_keymap.h"

namespace korvel {
namespace {

class WaylandSessionView final : public SessionView {
 public:
  WaylandSessionView(std::unique_ptr<WaylandConnection> connection, std::string name,
                     std::unique_ptr<SessionView> otherwise)
      : connection_(std::move(connection)), keymap_(*connection_), name_(std::move(name)),
        otherwise_(std::move(otherwise)) {
    // The keymap comes with the answer.
    wl_display_roundtrip(connection_->display());
  }

  // What the compositor has said since the last call: a new keymap, outputs that came or went.
  const KeymapLookup* layout() override {
    connection_->dispatch();
    const KeymapLookup* own = keymap_.lookup();
    return own ? own : otherwise_->layout();
  }

  std::optional<ScreenSize> screen() override {
    connection_->dispatch();
    const auto box = connection_->layout();
    if (!box) return otherwise_->screen();
    return ScreenSize{box->width, box->height};
  }

  std::string source() const override {
    return keymap_.lookup() ? "the Wayland compositor on " + name_ : otherwise_->source();
  }

 private:
  std::unique_ptr<WaylandConnection> connection_;
  WaylandKeymap keymap_;
  std::string name_;
  std::unique_ptr<SessionView> otherwise_;
};

}  // namespace

std::unique_ptr<SessionView> wayland_session_view(std::unique_ptr<WaylandConnection> connection,
                                                  const std::string& display_name,
                                                  std::unique_ptr<SessionView> otherwise) {
  return std::make_unique<WaylandSessionView>(std::move(connection), display_name, std::move(otherwise));
}

}  // namespace korvel
