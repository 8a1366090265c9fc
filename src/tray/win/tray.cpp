// The notification-area icon, its menu and the process's main loop.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "output/desktop_start.h"
#include "pointer/pointer_start.h"
#include "tray/tray_start.h"
#include "base/log.h"
#include "base/log_setup.h"
#include "base/win/wide_text.h"
#include "output/win/pad_bus_win.h"
#include "tray/icon_keeper.h"
#include "tray/tray_model.h"
#include "tray/win/driver_actions.h"
#include "tray/win/firewall_actions.h"
#include "tray/win/mark_icon.h"
#include "tray/win/sign_in.h"
#include "tray/win/tray_window.h"

namespace korvel {
namespace {

static_assert(sizeof(NOTIFYICONDATAW) == 976);
static_assert(sizeof(wchar_t) == sizeof(char16_t));

constexpr UINT tray_message = WM_APP + 1;
constexpr UINT firewall_message = WM_APP + 2;  // wParam: the FirewallCheck just read
constexpr UINT icon_id = 1;
constexpr UINT_PTR timer_id = 1;
constexpr int firewall_read_every = 60;  // timer ticks: a move to another network changes the profile
constexpr wchar_t korvel_key[] = L"Software\\Korvel";

struct TrayState {
  TrayStart start;
  std::optional<SessionSummary> last_status;
  UINT taskbar_created = 0;
  bool dark_taskbar = true;
  HICON current_icon = nullptr;
  std::unique_ptr<DriverWatch> driver_watch;  // lives as long as the process: installer threads use it
  UINT welcome_again = 0;
  FirewallCheck firewall = FirewallCheck::Unknown;  // until the first reading comes
  bool datagram_arrived = false;
  int ticks_since_firewall_read = 0;
  std::optional<IconKeeper> icon;
  bool welcome_due = false;  // shown once the icon is there
};

// Filled once before the window exists; only the main thread touches it, except
// the driver watch, which installer threads tell of their runs.
std::optional<TrayState> tray;

template <size_t N>
void copy_field(wchar_t (&field)[N], std::string_view text) {
  const std::u16string units = fixed_field(text, N);
  std::copy(units.begin(), units.end(), field);
  field[units.size()] = L'\0';
}

bool first_launch() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  return RegGetValueW(HKEY_CURRENT_USER, korvel_key, L"Launched", RRF_RT_REG_DWORD, nullptr, &value, &size) !=
         ERROR_SUCCESS;
}

void mark_launched() {
  const DWORD one = 1;
  RegSetKeyValueW(HKEY_CURRENT_USER, korvel_key, L"Launched", REG_DWORD, &one, sizeof(one));
}

// Dark unless the taskbar says it uses the light theme.
bool read_dark_taskbar() {
  DWORD light = 0;
  DWORD size = sizeof(light);
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"SystemUsesLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
    return true;
  }
  return light == 0;
}

NOTIFYICONDATAW base_data(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window;
  data.uID = icon_id;
  return data;
}

NOTIFYICONDATAW icon_data(HWND window) {
  NOTIFYICONDATAW data = base_data(window);
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = tray_message;
  data.hIcon = draw_mark(tray->last_status.has_value(), tray->dark_taskbar);
  copy_field(data.szTip, tooltip_text(tray->last_status));
  return data;
}

// The shell keeps its own copy of the image, so only the latest handle is held.
void replace_current_icon(HICON icon) {
  if (tray->current_icon != nullptr) DestroyIcon(tray->current_icon);
  tray->current_icon = icon;
}

// One shell call for the icon keeper, with a freshly drawn mark (at the taskbar's
// current icon size) and the current tooltip.
bool icon_call(HWND window, IconCall call) {
  NOTIFYICONDATAW data = icon_data(window);
  const bool done = Shell_NotifyIconW(call == IconCall::Add ? NIM_ADD : NIM_MODIFY, &data);
  if (done && call == IconCall::Add) {
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
  }
  replace_current_icon(data.hIcon);
  return done;
}

void show_welcome(HWND window) {
  NOTIFYICONDATAW data = base_data(window);
  data.uFlags = NIF_INFO;
  copy_field(data.szInfoTitle, balloon_title);
  copy_field(data.szInfo, balloon_text(tray->start.computer_name));
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

// After each add or retry: the welcome waits for an icon to point at.
void welcome_when_present(HWND window) {
  if (!tray->welcome_due || !tray->icon->present()) return;
  tray->welcome_due = false;
  show_welcome(window);
}

void add_icon(HWND window) {
  tray->icon->add();
  welcome_when_present(window);
}

void refresh_icon(HWND) { tray->icon->refresh(); }

HWND tray_window = nullptr;  // set once the window exists

// A restart takes the icon away first, so that no ghost icon stays behind.
void delete_icon_before_restart() {
  NOTIFYICONDATAW data = base_data(tray_window);
  Shell_NotifyIconW(NIM_DELETE, &data);
}

void on_timer(HWND window) {
  tray->icon->retry();  // the shell may not have been ready for it yet
  welcome_when_present(window);
  if (tray->driver_watch->restart_due(tray->last_status)) restart();
  std::optional<SessionSummary> status = tray->start.session_summary();
  // A session with a Wi-Fi reply address took a datagram: the firewall let it in.
  if (status && status->any_wifi) tray->datagram_arrived = true;
  if (++tray->ticks_since_firewall_read >= firewall_read_every && !tray->datagram_arrived) {
    tray->ticks_since_firewall_read = 0;
    check_firewall(window, firewall_message);
  }
  if (status == tray->last_status) return;
  tray->last_status = status;
  refresh_icon(window);
  log_line("Tray: " + status_line(status) + ".");
}

void show_menu(HWND window) {
  const std::optional<std::wstring> installer = find_driver_installer();
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  MenuInputs inputs;
  inputs.computer_name = tray->start.computer_name;
  inputs.bluetooth_problem = tray->start.bluetooth_problem();
  inputs.last_status = tray->last_status;
  inputs.start_at_sign_in = is_start_at_sign_in();
  inputs.gamepad_ready = tray->start.gamepad_ready;
  inputs.installer_present = installer.has_value();
  inputs.packaged = is_packaged();
  inputs.installed = installed_copy();
  inputs.firewall_warning = firewall_warning_due(tray->firewall, tray->datagram_arrived);
  for (const MenuItem& item : menu_items(inputs)) {
    if (item.separator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = MF_STRING;
    if (item.grayed) flags |= MF_GRAYED;
    if (item.checked) flags |= MF_CHECKED;
    AppendMenuW(menu, flags, item.command, wide_from_utf8(item.text).c_str());
  }

  POINT at{};
  GetCursorPos(&at);
  SetForegroundWindow(window);
  const auto command = static_cast<UINT>(TrackPopupMenu(
      menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr));
  PostMessageW(window, WM_NULL, 0, 0);
  DestroyMenu(menu);

  switch (command) {
    case menu_start_at_sign_in:
      set_start_at_sign_in(!is_start_at_sign_in());
      break;
    case menu_install_driver:
      if (installer) {
        run_driver_installer(*installer, *tray->driver_watch);
      } else {
        open_release_page();
      }
      break;
    case menu_allow_firewall:
      allow_firewall(window, firewall_message);
      break;
    case menu_open_log:
      open_log();
      break;
    case menu_help:
      open_help();
      break;
    case menu_quit:
      PostMessageW(window, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

LRESULT CALLBACK tray_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_CLOSE: {
      KillTimer(window, timer_id);
      NOTIFYICONDATAW data = base_data(window);
      Shell_NotifyIconW(NIM_DELETE, &data);
      DestroyWindow(window);
      return 0;
    }
    case WM_SETTINGCHANGE: {
      const bool dark = read_dark_taskbar();
      if (dark != tray->dark_taskbar) {
        tray->dark_taskbar = dark;
        refresh_icon(window);
      }
      return 0;
    }
    case WM_DPICHANGED:
    case WM_DISPLAYCHANGE:
      refresh_icon(window);  // the mark drawn again at the new small-icon size
      return 0;
    case WM_TIMER:
      on_timer(window);
      return 0;
    case tray_message: {
      // Space or Enter on the focused icon is NIN_KEYSELECT.
      const UINT event = LOWORD(lparam);
      if (event == WM_CONTEXTMENU || event == NIN_SELECT || event == NIN_KEYSELECT) show_menu(window);
      return 0;
    }
    case firewall_message: {
      const auto check = static_cast<FirewallCheck>(wparam);
      if (check == FirewallCheck::Closed && tray->firewall != FirewallCheck::Closed) {
        log_line("Tray: " + std::string(firewall_warning) + ".");
      }
      tray->firewall = check;
      return 0;
    }
    default:
      if (message == tray->welcome_again && message != 0) {
        tray->welcome_due = true;  // a second start asked for it
        welcome_when_present(window);
        return 0;
      }
      if (message == tray->taskbar_created && message != 0) {
        add_icon(window);  // the shell was restarted
        return 0;
      }
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

void run_tray(TrayStart start) {
  const bool first = first_launch();
  if (first) {
    set_start_at_sign_in(true);
    mark_launched();
  }
  const bool welcome = first || start.welcome;
  const std::optional<SessionSummary> status = start.session_summary();

  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = tray_procedure;
  window_class.hInstance = module;
  window_class.lpszClassName = tray_window_class;
  RegisterClassW(&window_class);

  auto driver_watch = std::make_unique<DriverWatch>(
      start.gamepad_ready, DriverSigns{bus_service_registered, gamepad_driver_present, watch_bus_arrivals()});
  tray.emplace(TrayState{std::move(start), status, RegisterWindowMessageW(L"TaskbarCreated"), read_dark_taskbar(),
                         nullptr, std::move(driver_watch), RegisterWindowMessageW(welcome_again_message)});

  HWND window = CreateWindowExW(0, tray_window_class, L"Korvel", 0, 0, 0, 0, 0, nullptr, nullptr, module, nullptr);
  if (window == nullptr) {
    log_line("Tray: can't create its window. Korvel keeps running without an icon.");
    for (;;) Sleep(INFINITE);  // the receiver works on without a tray
  }
  // A copy running elevated hears nothing from the shell unless it lets the message in,
  // and a copy started without elevation may ask an elevated one for the notice.
  ChangeWindowMessageFilterEx(window, tray->taskbar_created, MSGFLT_ALLOW, nullptr);
  ChangeWindowMessageFilterEx(window, tray->welcome_again, MSGFLT_ALLOW, nullptr);
  tray_window = window;
  set_before_restart(delete_icon_before_restart);
  tray->icon.emplace([window](IconCall call) { return icon_call(window, call); });
  tray->welcome_due = welcome;
  add_icon(window);
  check_firewall(window, firewall_message);
  SetTimer(window, timer_id, 1000, nullptr);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  restore_cursors_for_good();
  ExitProcess(0);
}

}  // namespace korvel
