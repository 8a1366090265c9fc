#pragma once
// One injected input event as the desktop back end builds it: the fields of a
// Win32 INPUT record, kept free of Windows headers so the logic runs anywhere.
#include <cstdint>

namespace korvel {

enum class InputKind : uint8_t { Mouse = 0, Keyboard = 1 };

struct InputRecord {
  InputKind kind = InputKind::Mouse;
  int32_t dx = 0;
  int32_t dy = 0;
  int32_t mouse_data = 0;  // wheel amounts are signed
  uint16_t vk = 0;
  uint16_t scan = 0;
  uint32_t flags = 0;
  friend bool operator==(const InputRecord&, const InputRecord&) = default;
};

// Flag values of MOUSEINPUT and KEYBDINPUT.
inline constexpr uint32_t kMouseMove = 0x0001;
inline constexpr uint32_t kMouseLeftDown = 0x0002;
inline constexpr uint32_t kMouseLeftUp = 0x0004;
inline constexpr uint32_t kMouseRightDown = 0x0008;
inline constexpr uint32_t kMouseRightUp = 0x0010;
inline constexpr uint32_t kMouseWheel = 0x0800;
inline constexpr uint32_t kMouseHWheel = 0x1000;
inline constexpr uint32_t kMouseVirtualDesk = 0x4000;
inline constexpr uint32_t kMouseAbsolute = 0x8000;

inline constexpr uint32_t kKeyExtended = 0x1;
inline constexpr uint32_t kKeyUp = 0x2;
inline constexpr uint32_t kKeyUnicode = 0x4;
inline constexpr uint32_t kKeyScanCode = 0x8;

inline InputRecord mouse_record(int32_t dx, int32_t dy, int32_t mouse_data, uint32_t flags) {
  return {InputKind::Mouse, dx, dy, mouse_data, 0, 0, flags};
}

inline InputRecord key_record(uint16_t vk, uint16_t scan, uint32_t flags) {
  return {InputKind::Keyboard, 0, 0, 0, vk, scan, flags};
}

}  // namespace korvel
