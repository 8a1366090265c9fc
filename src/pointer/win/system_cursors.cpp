#include "pointer/win/system_cursors.h"

#include <windows.h>

#include <array>
#include <exception>

#include "pointer/pointer_start.h"

namespace korvel {
namespace {

class WindowsCursors final : public CursorSystem {
 public:
  void replace_with_transparent(uint32_t cursor_id) override {
    // 32 x 32, hotspot (0, 0): every pixel leaves the screen as it is.
    static constexpr std::array<uint8_t, 128> and_mask = [] {
      std::array<uint8_t, 128> m{};
      m.fill(0xFF);
      return m;
    }();
    static constexpr std::array<uint8_t, 128> xor_mask{};
    HCURSOR cursor = CreateCursor(GetModuleHandleW(nullptr), 0, 0, 32, 32, and_mask.data(), xor_mask.data());
    if (cursor == nullptr) return;
    // On success the system owns the cursor.
    if (!SetSystemCursor(cursor, cursor_id)) DestroyCursor(cursor);
  }
  void restore() override { SystemParametersInfoW(SPI_SETCURSORS, 0, nullptr, 0); }
};

std::terminate_handler previous_terminate = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;

[[noreturn]] void on_terminate() {
  system_cursors().restore_without_waiting();
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
  system_cursors().restore_without_waiting();
  if (previous_filter != nullptr) return previous_filter(info);
  return EXCEPTION_CONTINUE_SEARCH;  // the system's failure report follows
}

BOOL WINAPI on_console_event(DWORD) {
  restore_cursors_for_good();
  return FALSE;  // the default handling ends the process
}

}  // namespace

CursorState& system_cursors() {
  static WindowsCursors cursors;
  static CursorState state(cursors);
  return state;
}

void reload_system_cursors() { SystemParametersInfoW(SPI_SETCURSORS, 0, nullptr, 0); }

void install_fatal_hook() {
  system_cursors();  // made now, not first inside a failing thread
  previous_terminate = std::set_terminate(on_terminate);
  previous_filter = SetUnhandledExceptionFilter(on_unhandled_exception);
}

void install_console_handler() { SetConsoleCtrlHandler(on_console_event, TRUE); }

void restore_cursors_for_good() { system_cursors().restore_cursors_for_good(); }

}  // namespace korvel
