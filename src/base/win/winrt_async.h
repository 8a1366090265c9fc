#pragma once
// Waiting on the calling thread for a Windows Runtime asynchronous operation.
#include <windows.h>

#include "base/win/agile_object.h"
#include "base/win/winrt_abi.h"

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

// Returns once the operation no longer runs: at once when it has finished,
// else after its completion handler has signalled.
template <class T>
HRESULT await_completion(abi::AsyncOperation<T>* operation) {
  ComRef<IAsyncInfo> info;
  HRESULT hr = operation->QueryInterface(abi::Iid<IAsyncInfo>::value, info.put_void());
  if (FAILED(hr)) return hr;
  AsyncStatus status = Started;
  hr = info->get_Status(&status);
  if (FAILED(hr) || status != Started) return hr;
  const EventHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  if (!done.h) return HRESULT_FROM_WIN32(GetLastError());
  ComRef<abi::AsyncOperationCompletedHandler<T>> signal = make_agile<CompletionSignal<T>>(done.h);
  if (!signal) return E_OUTOFMEMORY;
  hr = operation->put_Completed(signal.get());
  if (FAILED(hr)) return hr;
  WaitForSingleObject(done.h, INFINITE);
  return S_OK;
}

}  // namespace detail

// The operation's results once it has finished. A failed operation gives its
// error here. For an operation that yields a runtime class:
template <class T>
HRESULT await_results(abi::AsyncOperation<T>* operation, ComRef<T>& results) {
  const HRESULT hr = detail::await_completion(operation);
  if (FAILED(hr)) return hr;
  return operation->GetResults(results.put());
}

// For an operation that yields a value (an enumeration or a number):
template <class T>
  requires(!std::is_class_v<T>)
HRESULT await_results(abi::AsyncOperation<T>* operation, T& result) {
  const HRESULT hr = detail::await_completion(operation);
  if (FAILED(hr)) return hr;
  return operation->GetResults(&result);
}

}  // namespace korvel
