#pragma once
// Waiting on the calling thread for a Windows Runtime asynchronous operation.
#include <windows.h>

#include "ble/win/agile_object.h"
#include "ble/win/gatt_abi.h"

namespace korvel {

namespace detail {

template <class T>
class CompletionSignal final : public AgileObject<abi::AsyncOperationCompletedHandler<T>> {
 public:
  explicit CompletionSignal(HANDLE event) : event_(event) {}
  HRESULT STDMETHODCALLTYPE Invoke(abi::AsyncOperation<T>*, AsyncStatus) override {
    SetEvent(event_);
    return S_OK;
  }

 private:
  HANDLE event_;  // owned by the waiting caller, which outlives the one Invoke it waits for
};

struct EventHandle {
  HANDLE h;
  ~EventHandle() {
    if (h) CloseHandle(h);
  }
};

}  // namespace detail

// The operation's results: at once when it is no longer running, else after a
// completion handler has signalled. A failed operation gives its error here.
template <class T>
HRESULT await_results(abi::AsyncOperation<T>* operation, ComRef<T>& results) {
  ComRef<IAsyncInfo> info;
  HRESULT hr = operation->QueryInterface(abi::Iid<IAsyncInfo>::value, info.put_void());
  if (FAILED(hr)) return hr;
  AsyncStatus status = Started;
  hr = info->get_Status(&status);
  if (FAILED(hr)) return hr;
  if (status == Started) {
    const detail::EventHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    if (!done.h) return HRESULT_FROM_WIN32(GetLastError());
    ComRef<abi::AsyncOperationCompletedHandler<T>> signal = make_agile<detail::CompletionSignal<T>>(done.h);
    if (!signal) return E_OUTOFMEMORY;
    hr = operation->put_Completed(signal.get());
    if (FAILED(hr)) return hr;
    WaitForSingleObject(done.h, INFINITE);
  }
  return operation->GetResults(results.put());
}

}  // namespace korvel
