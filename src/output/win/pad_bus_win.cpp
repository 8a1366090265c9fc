/*
 * Finds the gamepad bus driver's device interface through SetupAPI, opens it and wraps the handle
 * as a PadBus. Each channel of the bus gets a duplicate handle and its own event for overlapped
 * requests. probe_bus lists the present interfaces and hands WinProbeSteps to find_bus.
 * WinProbeSteps selects an interface by index, reads its path, opens it and checks the driver
 * version. bus_service_registered and watch_bus_arrivals are cheaper checks that open nothing.
 */
#include "output/win/pad_bus_win.h"

#include <windows.h>
// clang-format off
#include <cfgmgr32.h>
#include <setupapi.h>
// clang-format on

#include <array>
#include <atomic>

#include "output/bus_probe.h"
#include "base/win/unique_handle.h"

namespace korvel {
namespace {

// The bus driver's device interface class.
constexpr GUID kBusInterface = {0x96E42B22, 0xF5E9, 0x42F8, {0xB0, 0x43, 0xED, 0x0F, 0x93, 0x2F, 0x01, 0x4F}};

// Room for the detail struct and the device path it carries. If the path does not fit,
// SetupDiGetDeviceInterfaceDetailW fails and read_path returns its error code.
constexpr DWORD kDetailBufferSize = 3072;

// One request, waited for at once. Nothing on success, else the error code.
std::optional<uint32_t> send_request(HANDLE device, HANDLE event, const BusRequest& request) {
  // The OVERLAPPED lives on this stack frame, so the request must finish before returning;
  // GetOverlappedResult below waits for it.
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  DWORD bytes = 0;
  // DeviceIoControl takes a non-const input pointer. The record is only sent as input, with no
  // output buffer.
  auto* record = const_cast<uint8_t*>(request.record.data());
  if (!DeviceIoControl(device, request.code, record, static_cast<DWORD>(request.record.size()), nullptr, 0, &bytes,
                       &overlapped)) {
    // A request refused before it was queued never signals the event.
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return error;
  }
  // TRUE blocks until the request is done; a request completed at once and a pending one both end
  // here.
  if (GetOverlappedResult(device, &overlapped, &bytes, TRUE)) return std::nullopt;
  return GetLastError();
}

// Unnamed, auto-reset and initially unsignalled; holds a null handle when CreateEventW fails.
UniqueHandle auto_reset_event() { return UniqueHandle(CreateEventW(nullptr, FALSE, FALSE, nullptr)); }

// Each channel owns its own duplicate of the bus handle and its own event, so requests on
// different channels do not share an OVERLAPPED event.
class WinPadChannel final : public PadChannel {
 public:
  WinPadChannel(UniqueHandle device, UniqueHandle event) : device_(std::move(device)), event_(std::move(event)) {}
  std::optional<uint32_t> send(const BusRequest& request) override {
    return send_request(device_.get(), event_.get(), request);
  }

 private:
  UniqueHandle device_;
  UniqueHandle event_;
};

class WinPadBus final : public PadBus {
 public:
  explicit WinPadBus(UniqueHandle bus) : bus_(std::move(bus)) {}
  // DuplicateHandle gives the channel an independent handle to the same opened device, which it
  // can close apart from the bus. With DUPLICATE_SAME_ACCESS the access mask passed is ignored.
  std::variant<std::unique_ptr<PadChannel>, uint32_t> open_channel() override {
    HANDLE duplicate = nullptr;
    const HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, bus_.get(), self, &duplicate, GENERIC_READ | GENERIC_WRITE, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      return static_cast<uint32_t>(GetLastError());
    }
    UniqueHandle device(duplicate);
    UniqueHandle event = auto_reset_event();
    // The duplicate is already owned by device, so this early return closes it.
    if (!event) return static_cast<uint32_t>(GetLastError());
    return std::make_unique<WinPadChannel>(std::move(device), std::move(event));
  }

 private:
  UniqueHandle bus_;
};

class WinProbeSteps final : public BusProbeSteps {
 public:
  explicit WinProbeSteps(HDEVINFO set) : set_(set) {}

  // The interface data is reset for each index. False means no interface has this index, or the
  // enumeration failed.
  bool select(uint32_t index) override {
    interface_ = SP_DEVICE_INTERFACE_DATA{};
    interface_.cbSize = sizeof(interface_);
    return SetupDiEnumDeviceInterfaces(set_, nullptr, &kBusInterface, index, &interface_);
  }

  // Fills detail_ for open(), which reads DevicePath from it. cbSize is the fixed struct size, not
  // the buffer size, as the API requires.
  std::optional<uint32_t> read_path() override {
    detail_.fill(0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(detail_.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set_, &interface_, detail, kDetailBufferSize, nullptr, nullptr)) {
      return GetLastError();
    }
    return std::nullopt;
  }

  // FILE_FLAG_OVERLAPPED matches send_request, which issues every request with an OVERLAPPED and
  // waits on its event.
  std::optional<uint32_t> open() override {
    const auto* detail = reinterpret_cast<const SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(detail_.data());
    UniqueHandle bus(CreateFileW(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH |
                                     FILE_FLAG_OVERLAPPED,
                                 nullptr));
    if (!bus) return GetLastError();
    bus_ = std::move(bus);
    return std::nullopt;
  }

  // Sends the version request over the bus just opened. On any error code the handle is closed, so
  // take_bus then returns an empty handle.
  bool version_accepted() override {
    UniqueHandle event = auto_reset_event();
    if (!send_request(bus_.get(), event.get(), version_request())) return true;
    bus_.reset();
    return false;
  }

  // Holds a handle only after open() succeeded and version_accepted() did not reject it.
  UniqueHandle take_bus() { return std::move(bus_); }

 private:
  HDEVINFO set_;
  SP_DEVICE_INTERFACE_DATA interface_{};
  alignas(SP_DEVICE_INTERFACE_DETAIL_DATA_W) std::array<uint8_t, kDetailBufferSize> detail_{};
  UniqueHandle bus_;
};

// Set by the notification callback on whichever thread delivers it, and cleared by the check that
// watch_bus_arrivals returns; hence atomic.
std::atomic<bool> bus_arrived{false};

// Only arrivals count; removals and other actions leave the flag as it is.
DWORD CALLBACK on_bus_interface(HCMNOTIFICATION, PVOID, CM_NOTIFY_ACTION action, PCM_NOTIFY_EVENT_DATA, DWORD) {
  if (action == CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL) bus_arrived.store(true);
  return ERROR_SUCCESS;
}

}  // namespace

// Only whether ImagePath exists is checked: with no buffer passed, the call just reports the
// value's size.
bool bus_service_registered() {
  DWORD size = 0;
  return RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\ViGEmBus", L"ImagePath", RRF_RT_ANY,
                      nullptr, nullptr, &size) == ERROR_SUCCESS;
}

std::function<bool()> watch_bus_arrivals() {
  // Looked up at run time: Windows has it since Windows 8, Wine doesn't.
  using Register = CONFIGRET(WINAPI*)(PCM_NOTIFY_FILTER, PVOID, PCM_NOTIFY_CALLBACK, PHCMNOTIFICATION);
  // LOAD_LIBRARY_SEARCH_SYSTEM32 keeps the lookup to the system directory. The module is not
  // freed, since the registered callback keeps being called for the rest of the process.
  const HMODULE library = LoadLibraryExW(L"cfgmgr32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const FARPROC proc = library ? GetProcAddress(library, "CM_Register_Notification") : nullptr;
  CM_NOTIFY_FILTER filter{};
  filter.cbSize = sizeof(filter);
  filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
  filter.u.DeviceInterface.ClassGuid = kBusInterface;
  HCMNOTIFICATION notification = nullptr;  // kept for the life of the process
  if (proc == nullptr || reinterpret_cast<Register>(reinterpret_cast<void*>(proc))(
                             &filter, nullptr, on_bus_interface, &notification) != CR_SUCCESS) {
    // Without notifications, every check counts as a possible arrival.
    return [] { return true; };
  }
  // exchange clears the flag, so several arrivals between two checks count once.
  return [] { return bus_arrived.exchange(false); };
}

std::variant<std::unique_ptr<PadBus>, PadError> probe_bus() {
  // DIGCF_PRESENT lists only interfaces of devices now present.
  HDEVINFO set = SetupDiGetClassDevsW(&kBusInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return PadError{PadError::Kind::WinError, static_cast<uint32_t>(GetLastError())};
  WinProbeSteps steps(set);
  const std::optional<PadError> failure = find_bus(steps);
  // The device list goes before the bus is taken; the opened handle does not depend on it.
  SetupDiDestroyDeviceInfoList(set);
  // Any handle steps still holds is closed when steps goes out of scope.
  if (failure) return *failure;
  return std::make_unique<WinPadBus>(steps.take_bus());
}

}  // namespace korvel
