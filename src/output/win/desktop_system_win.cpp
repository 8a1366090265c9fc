/*
 * Carries the desktop back end's input records into Win32. Records become INPUT structs handed to
 * SendInput in one batch, and scan codes and the virtual screen size come straight from the
 * system.
 */
#include "output/win/desktop_system_win.h"

#include <vector>

namespace korvel {

INPUT to_input(const InputRecord& record) {
  INPUT input{};
  // Any kind other than Mouse is sent as a keyboard record.
  if (record.kind == InputKind::Mouse) {
    input.type = INPUT_MOUSE;
    input.mi.dx = record.dx;
    input.mi.dy = record.dy;
    input.mi.mouseData = static_cast<DWORD>(record.mouse_data);
    input.mi.dwFlags = record.flags;
  } else {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = record.vk;
    input.ki.wScan = record.scan;
    input.ki.dwFlags = record.flags;
  }
  return input;
}

uint32_t WinDesktopSystem::send(std::span<const InputRecord> records) {
  std::vector<INPUT> inputs;
  inputs.reserve(records.size());
  for (const auto& r : records) inputs.push_back(to_input(r));
  // Returns SendInput's count of events inserted, which can fall short of records.size(). An empty
  // span gives 0.
  return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

uint16_t WinDesktopSystem::scan_code(uint16_t vk) {
  return static_cast<uint16_t>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
}

ScreenSize WinDesktopSystem::virtual_screen() {
  return {GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

}  // namespace korvel
