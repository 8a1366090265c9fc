#pragma once
// Keeps the notification icon in the notification area. The shell refuses an
// icon while it is still starting (at sign-in), and the "TaskbarCreated" message
// that would say it is ready may never come; an add can also time out although
// the shell carried it out. So each failed add is checked with a modify, and a
// missing icon is added again on every retry until the shell takes it.
#include <functional>
#include <utility>

namespace korvel {

enum class IconCall { Add, Modify };

class IconKeeper {
 public:
  // `shell` makes one call with the icon's current image and tooltip: true when
  // the shell accepted it.
  explicit IconKeeper(std::function<bool(IconCall)> shell) : shell_(std::move(shell)) {}

  // At start, and when the shell has been restarted ("TaskbarCreated").
  void add();
  // A new image or tooltip: modifies the icon, or adds it when it is missing.
  void refresh();
  // The retry timer: adds the icon again while it is missing.
  void retry();

  bool present() const { return present_; }

 private:
  std::function<bool(IconCall)> shell_;
  bool present_ = false;
};

}  // namespace korvel
