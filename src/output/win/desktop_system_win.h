#pragma once
// SendInput, MapVirtualKeyW and GetSystemMetrics behind the desktop back end.
#include <windows.h>

#include "output/desktop_system.h"

namespace korvel {

INPUT to_input(const InputRecord& record);

class WinDesktopSystem final : public DesktopSystem {
 public:
  uint32_t send(std::span<const InputRecord> records) override;
  uint16_t scan_code(uint16_t vk) override;
  ScreenSize virtual_screen() override;
};

}  // namespace korvel
