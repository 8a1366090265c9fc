/*
 * Blocks the calling thread until a Windows Runtime asynchronous operation finishes, then reads
 * its result. The raw interfaces declare only the vtable slots that are called. Com releases its
 * single reference when destroyed. CompletionHandler signals a manual-reset event from whichever
 * thread the runtime calls it on. await_result registers that handler only while the operation is
 * still Started, so an operation that has already finished is read at once.
 */
#pragma once
// Waiting for an asynchronous Windows Runtime operation, with the few
// declarations that needs (published interface ids and method order).
#include <windows.h>
#include <asyncinfo.h>
#include <inspectable.h>

#include <atomic>

namespace korvel {

// AsyncOperationCompletedHandler<T>: one method after those of IUnknown.
struct ICompletedHandlerRaw : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(IUnknown* operation, AsyncStatus status) = 0;
};

template <class Result>
struct IAsyncOperationRaw : IInspectable {
  // Calls go through the vtable by position, so these three slots must keep the runtime
  // interface's order after IInspectable.
  virtual HRESULT STDMETHODCALLTYPE put_Completed(ICompletedHandlerRaw* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Completed(ICompletedHandlerRaw** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResults(Result* result) = 0;
};

// Owns one reference.
template <class T>
class Com {
 public:
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p_ != nullptr) p_->Release();
  }
  // Use only on an empty Com: put hands out the held pointer's address without releasing what is
  // already there.
  T** put() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

inline constexpr GUID iid_async_info = {0x00000036, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID iid_agile_object = {0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};

// Completion handler: sets an event; runs on a thread-pool thread.
class CompletionHandler final : public ICompletedHandlerRaw {
 public:
  CompletionHandler(const GUID& iid, HANDLE event) : iid_(iid), event_(event) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // Answers to the caller's handler id, IUnknown and the agile marker, so the runtime may call
    // Invoke from any thread.
    if (IsEqualGUID(riid, iid_) || IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, iid_agile_object)) {
      *out = static_cast<ICompletedHandlerRaw*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(IUnknown* /*operation*/, AsyncStatus /*status*/) override {
    SetEvent(event_);
    return S_OK;
  }

 private:
  ~CompletionHandler() = default;
  GUID iid_;
  HANDLE event_;
  // Starts at one for the creator's reference, which await_result drops right after put_Completed.
  std::atomic<ULONG> refs_{1};
};

// Waits for the operation to complete, then takes its result; nothing on any failure.
template <class Result>
bool await_result(IAsyncOperationRaw<Result>* operation, const GUID& handler_iid, Result* result) {
  Com<IAsyncInfo> info;
  if (FAILED(operation->QueryInterface(iid_async_info, reinterpret_cast<void**>(info.put())))) return false;
  AsyncStatus status = Started;
  if (FAILED(info->get_Status(&status))) return false;
  // Only a still-running operation needs the handler; any other status goes straight to
  // GetResults.
  if (status == Started) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) return false;
    auto* handler = new CompletionHandler(handler_iid, event);
    const HRESULT hr = operation->put_Completed(handler);
    // Drops the creation reference; when the operation accepted the handler, it keeps its own
    // reference.
    handler->Release();
    // No timeout, so an operation that never completes hangs this thread.
    if (SUCCEEDED(hr)) WaitForSingleObject(event, INFINITE);
    CloseHandle(event);
    if (FAILED(hr)) return false;
  }
  return SUCCEEDED(operation->GetResults(result));
}

}  // namespace korvel
