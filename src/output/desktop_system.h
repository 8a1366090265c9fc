#pragma once
// The few system calls the desktop back end needs, behind an interface so that
// the records it builds can be checked anywhere.
#include <cstdint>
#include <span>

#include "output/input_record.h"

namespace korvel {

struct ScreenSize {
  int32_t width = 0;
  int32_t height = 0;
};

class DesktopSystem {
 public:
  virtual ~DesktopSystem() = default;
  // One SendInput call; the number of records the system took.
  virtual uint32_t send(std::span<const InputRecord> records) = 0;
  // MapVirtualKeyW(vk, MAPVK_VK_TO_VSC); 0 when the key has no scan code.
  virtual uint16_t scan_code(uint16_t vk) = 0;
  // The virtual desktop's size in pixels; 0 or less when the metrics fail.
  virtual ScreenSize virtual_screen() = 0;
};

}  // namespace korvel
