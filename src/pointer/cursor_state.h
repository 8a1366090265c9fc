#pragma once
// Hiding the system cursors while the big pointer replaces them, and giving
// them back on every way out of the process.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace korvel {

// The standard cursors that are replaced, in the order they are replaced.
constexpr std::array<uint32_t, 14> kReplacedCursors{32512, 32513, 32514, 32515, 32516, 32642, 32643,
                                                    32644, 32645, 32646, 32648, 32649, 32650, 32651};

class CursorSystem {
 public:
  virtual ~CursorSystem() = default;
  // Installs a fresh transparent cursor as this standard cursor; failures are ignored.
  virtual void replace_with_transparent(uint32_t cursor_id) = 0;
  // Reloads the user's cursor scheme.
  virtual void restore() = 0;
};

class CursorState {
 public:
  explicit CursorState(CursorSystem& system) : system_(system) {}
  void set_cursor_hidden(bool hide);
  // From now on the cursors stay normal.
  void restore_cursors_for_good();
  // For the fatal-error hook: never waits for the lock, which the failing
  // thread itself may hold.
  void restore_without_waiting();

 private:
  // The lock, and the thread that holds it: a thread must not try to take a
  // lock it already holds, which the failing thread may do in the hook.
  class Guard;
  CursorSystem& system_;
  std::mutex lock_;
  std::atomic<std::thread::id> holder_{};
  bool hidden_ = false;
  bool closing_ = false;
};

}  // namespace korvel
