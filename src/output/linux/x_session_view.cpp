#include "output/linux/x_session_view.h"

#include <X11/Xlib.h>


namespace korvel {
namespace {

struct DisplayClose {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

class XSessionView final : public SessionView {
 public:
  XSessionView(std::unique_ptr<Display, DisplayClose> display, std::string name)
      : display_(std::move(display)), name_(std::move(name)), layout_(display_.get()) {}

  const KeymapLookup* layout() override { return layout_.lookup(); }

  std::optional<ScreenSize> screen() override {
    const ScreenSize size = root_size_.get(display_.get());
    if (size.width <= 0 || size.height <= 0) return std::nullopt;
    return size;
  }

  std::string source() const override { return "the X server " + name_; }

 private:
  std::unique_ptr<Display, DisplayClose> display_;
  std::string name_;
  XLayout layout_;
  RootSize root_size_;
};

}  // namespace

std::unique_ptr<SessionView> open_x_session_view(const std::string& display_name) {
  std::unique_ptr<Display, DisplayClose> display(XOpenDisplay(display_name.c_str()));
  if (!display) return nullptr;
  auto view = std::make_unique<XSessionView>(std::move(display), display_name);
  if (!view->layout()) return nullptr;
  return view;
}

}  // namespace korvel
