#include "tray/win/startup_task.h"

#include <windows.h>
#include <roapi.h>
#include <winstring.h>

#include <string_view>

#include "tray/win/winrt_async.h"

namespace korvel {
namespace {

// The few Windows Runtime interfaces used here, declared by their published ids and
// method order.
struct IStartupTaskRaw : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE RequestEnableAsync(IAsyncOperationRaw<int32_t>** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE Disable() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(int32_t* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TaskId(HSTRING* id) = 0;
};

struct IStartupTaskStaticsRaw : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE GetForCurrentPackageAsync(IInspectable** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAsync(HSTRING task_id, IAsyncOperationRaw<IStartupTaskRaw*>** operation) = 0;
};

constexpr GUID iid_startup_task_statics = {0xee5b60bd, 0xa148, 0x41a7, {0xb2, 0x6e, 0xe8, 0xb8, 0x8a, 0x1e, 0x62, 0xf8}};
// Completion handlers of IAsyncOperation<StartupTask> and IAsyncOperation<StartupTaskState>.
constexpr GUID iid_task_handler = {0x741f7697, 0x2452, 0x5c80, {0x83, 0xc6, 0x3b, 0x6f, 0x82, 0x2b, 0x90, 0x4c}};
constexpr GUID iid_state_handler = {0x70a0bf67, 0x19e8, 0x5a86, {0xa3, 0x2e, 0x3c, 0x98, 0x63, 0x82, 0x5a, 0x04}};

class HString {
 public:
  explicit HString(std::wstring_view text) {
    if (FAILED(WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &h_))) h_ = nullptr;
  }
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  ~HString() {
    if (h_ != nullptr) WindowsDeleteString(h_);
  }
  HSTRING get() const { return h_; }

 private:
  HSTRING h_ = nullptr;
};

// StartupTask.GetAsync("KorvelStartup"), waited for. The caller releases the task.
IStartupTaskRaw* get_startup_task() {
  // The tray's thread may not have joined an apartment yet (no Bluetooth); one that did is fine.
  RoInitialize(RO_INIT_MULTITHREADED);
  const HString class_name(L"Windows.ApplicationModel.StartupTask");
  const HString task_id(L"KorvelStartup");
  if (class_name.get() == nullptr || task_id.get() == nullptr) return nullptr;
  Com<IStartupTaskStaticsRaw> statics;
  if (FAILED(RoGetActivationFactory(class_name.get(), iid_startup_task_statics, reinterpret_cast<void**>(statics.put())))) {
    return nullptr;
  }
  Com<IAsyncOperationRaw<IStartupTaskRaw*>> operation;
  if (FAILED(statics->GetAsync(task_id.get(), operation.put())) || !operation) return nullptr;
  IStartupTaskRaw* task = nullptr;
  if (!await_result(operation.get(), iid_task_handler, &task)) return nullptr;
  return task;
}

}  // namespace

std::optional<StartupTaskState> startup_task_state() {
  IStartupTaskRaw* task = get_startup_task();
  if (task == nullptr) return std::nullopt;
  int32_t state = 0;
  const HRESULT hr = task->get_State(&state);
  task->Release();
  if (FAILED(hr)) return std::nullopt;
  return static_cast<StartupTaskState>(state);
}

void enable_startup_task() {
  IStartupTaskRaw* task = get_startup_task();
  if (task == nullptr) return;
  Com<IAsyncOperationRaw<int32_t>> operation;
  if (SUCCEEDED(task->RequestEnableAsync(operation.put())) && operation) {
    int32_t ignored = 0;
    await_result(operation.get(), iid_state_handler, &ignored);
  }
  task->Release();
}

void disable_startup_task() {
  IStartupTaskRaw* task = get_startup_task();
  if (task == nullptr) return;
  task->Disable();
  task->Release();
}

}  // namespace korvel
