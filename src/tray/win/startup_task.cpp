/*
 * Reaches the package's startup task through the Windows Runtime ABI with hand-declared
 * interfaces: the task is fetched by its id from StartupTask's activation factory, and each
 * asynchronous call is waited for with await_results. Reading, enabling and disabling each fetch
 * the task afresh, and any failure along the way ends quietly with no result.
 */
#include "tray/win/startup_task.h"

#include <windows.h>
#include <roapi.h>

#include "base/win/com_ref.h"
#include "base/win/hstring.h"
#include "base/win/winrt_abi.h"
#include "base/win/winrt_async.h"

namespace korvel {
namespace abi {

// The few Windows Runtime interfaces used here, declared by their published ids and
// method order.
struct IStartupTask : IInspectable {
  // Calls go through vtable slots, not names, so these declarations must keep the runtime
  // interface's method order; reordering them would call the wrong method.
  virtual HRESULT STDMETHODCALLTYPE RequestEnableAsync(AsyncOperation<StartupTaskState>** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE Disable() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(StartupTaskState* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TaskId(HSTRING* id) = 0;
};

struct IStartupTaskStatics : IInspectable {
  // Declared only to hold its slot so GetAsync after it lands in the right place; it isn't called.
  virtual HRESULT STDMETHODCALLTYPE GetForCurrentPackageAsync(IInspectable** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAsync(HSTRING task_id, AsyncOperation<IStartupTask>** operation) = 0;
};

// Binds interface ids to the declared types so Iid<> and await_results can find them.
KORVEL_IID(IStartupTaskStatics, 0xee5b60bd, 0xa148, 0x41a7, 0xb2, 0x6e, 0xe8, 0xb8, 0x8a, 0x1e, 0x62, 0xf8)
KORVEL_IID(AsyncOperationCompletedHandler<IStartupTask>, 0x741f7697, 0x2452, 0x5c80, 0x83, 0xc6, 0x3b, 0x6f, 0x82,
           0x2b, 0x90, 0x4c)
KORVEL_IID(AsyncOperationCompletedHandler<StartupTaskState>, 0x70a0bf67, 0x19e8, 0x5a86, 0xa3, 0x2e, 0x3c, 0x98,
           0x63, 0x82, 0x5a, 0x04)

}  // namespace abi

namespace {

// StartupTask.GetAsync("KorvelStartup"), waited for; nothing on any failure.
ComRef<abi::IStartupTask> get_startup_task() {
  // The tray's thread may not have joined an apartment yet (no Bluetooth); one that did is fine.
  RoInitialize(RO_INIT_MULTITHREADED);
  const HString class_name(L"Windows.ApplicationModel.StartupTask");
  const HString task_id(L"KorvelStartup");
  // Creating an HString can fail and leave a null handle, so both are checked before use.
  if (class_name.get() == nullptr || task_id.get() == nullptr) return {};
  ComRef<abi::IStartupTaskStatics> statics;
  if (FAILED(RoGetActivationFactory(class_name.get(), abi::Iid<abi::IStartupTaskStatics>::value,
                                    statics.put_void()))) {
    return {};
  }
  ComRef<abi::AsyncOperation<abi::IStartupTask>> operation;
  // A call that succeeds yet yields no operation is treated as a failure too.
  if (FAILED(statics->GetAsync(task_id.get(), operation.put())) || !operation) return {};
  ComRef<abi::IStartupTask> task;
  // Blocks the calling thread until GetAsync completes.
  if (FAILED(await_results(operation.get(), task))) return {};
  return task;
}

}  // namespace

std::optional<StartupTaskState> startup_task_state() {
  const ComRef<abi::IStartupTask> task = get_startup_task();
  if (!task) return std::nullopt;
  StartupTaskState state = StartupTaskState::Disabled;
  // The Disabled default is never returned on a failed read; the caller gets nothing instead.
  if (FAILED(task->get_State(&state))) return std::nullopt;
  return state;
}

void enable_startup_task() {
  const ComRef<abi::IStartupTask> task = get_startup_task();
  if (!task) return;
  ComRef<abi::AsyncOperation<StartupTaskState>> operation;
  // The request is waited for, but the state it ends in is ignored; the user or policy may still
  // leave the task off.
  if (SUCCEEDED(task->RequestEnableAsync(operation.put())) && operation) {
    StartupTaskState ignored = StartupTaskState::Disabled;
    await_results(operation.get(), ignored);
  }
}

void disable_startup_task() {
  const ComRef<abi::IStartupTask> task = get_startup_task();
  // Disable's HRESULT is ignored, in line with set_start_at_sign_in's silent failures.
  if (task) task->Disable();
}

}  // namespace korvel
