#pragma once
// The record through which the engine drives the big pointer thread.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace korvel {

enum class PointerStyle : uint8_t { Arrow = 0, Halo = 1, Spot = 2, Dot = 3 };

std::string_view pointer_style_name(PointerStyle style);

using Rgb = std::array<uint8_t, 3>;

struct PointerSettings {
  bool on = false;
  PointerStyle style = PointerStyle::Arrow;
  float size = 4.0f;
  Rgb color{255, 255, 255};
  bool fade = true;
  friend bool operator==(const PointerSettings&, const PointerSettings&) = default;
};

struct PointerRecord {
  std::optional<std::chrono::steady_clock::time_point> find_started;
  PointerSettings settings;
  bool active = false;
  uint64_t generation = 0;
};

// Lock order: the Engine lock may be held while this lock is taken, never the reverse.
class PointerShared {
 public:
  void update_settings(const PointerSettings& settings);
  void request_find(std::chrono::steady_clock::time_point now);
  void set_active(bool active);
  PointerSettings read_settings() const;
  PointerRecord snapshot() const;
  // Returns when generation changes or limit has passed.
  void wait_for_change(std::chrono::milliseconds limit) const;

 private:
  template <class F>
  void write(F&& change);

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  PointerRecord record_;
};

}  // namespace korvel
