/*
 * Drives await_result with a fake asynchronous operation along three paths: waiting for a
 * completion that arrives on another thread, taking the result at once when the operation has
 * already completed, and giving up when the operation failed or refuses a handler. The fake
 * answers QueryInterface only for the async-info interface. It completes by calling the registered
 * handler after 50 ms, and it hands out the result 4 only once its status is Completed.
 */
#include "tray/win/winrt_async.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace korvel {
namespace {

// await_result passes this interface id on, and the fake requires the handler to answer to it.
constexpr GUID handler_iid = {0x70a0bf67, 0x19e8, 0x5a86, {0xa3, 0x2e, 0x3c, 0x98, 0x63, 0x82, 0x5a, 0x04}};

// An operation that completes on another thread, or has already completed.
class FakeOperation final : public IAsyncOperationRaw<int32_t>, public IAsyncInfo {
 public:
  AsyncStatus status = Started;
  HRESULT put_completed_result = S_OK;
  bool handler_seen = false;
  // The destructor joins it, so the completion thread ends before the operation it points to is
  // gone.
  std::thread completer;

  ~FakeOperation() {
    if (completer.joinable()) completer.join();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualGUID(riid, iid_async_info)) {
      *out = static_cast<IAsyncInfo*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives on the test's stack
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE put_Completed(ICompletedHandlerRaw* handler) override {
    if (FAILED(put_completed_result)) return put_completed_result;
    ICompletedHandlerRaw* typed = nullptr;
    // The handler must answer to handler_iid. The completion thread releases the typed pointer
    // obtained here after it calls Invoke.
    handler_seen = SUCCEEDED(handler->QueryInterface(handler_iid, reinterpret_cast<void**>(&typed)));
    if (!handler_seen) return E_NOINTERFACE;
    completer = std::thread([this, typed] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Status is set before Invoke, so a GetResults call made from the handler or after it sees
      // Completed.
      status = Completed;
      typed->Invoke(static_cast<IAsyncInfo*>(this), Completed);
      typed->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Completed(ICompletedHandlerRaw**) override { return E_NOTIMPL; }
  // E_FAIL before completion turns a result read too early into a failure.
  HRESULT STDMETHODCALLTYPE GetResults(int32_t* result) override {
    if (status != Completed) return E_FAIL;
    *result = 4;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) override {
    *id = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* out) override {
    *out = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) override {
    *code = S_OK;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Cancel() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
};

TEST(WinrtAsync, WaitsForCompletionOnAnotherThread) {
  FakeOperation operation;
  int32_t result = 0;
  EXPECT_TRUE(await_result<int32_t>(&operation, handler_iid, &result));
  EXPECT_TRUE(operation.handler_seen);
  EXPECT_EQ(result, 4);
}

TEST(WinrtAsync, TakesAFinishedResultAtOnce) {
  FakeOperation operation;
  operation.status = Completed;
  int32_t result = 0;
  EXPECT_TRUE(await_result<int32_t>(&operation, handler_iid, &result));
  // With no handler registered, the result was taken without waiting.
  EXPECT_FALSE(operation.handler_seen);
  EXPECT_EQ(result, 4);
}

TEST(WinrtAsync, FailuresGiveNoResult) {
  FakeOperation failed;
  failed.status = Error;
  int32_t result = 0;
  // An Error status must give false.
  EXPECT_FALSE(await_result<int32_t>(&failed, handler_iid, &result));

  FakeOperation refused;
  refused.put_completed_result = E_FAIL;  // must not wait for ever
  EXPECT_FALSE(await_result<int32_t>(&refused, handler_iid, &result));
}

}  // namespace
}  // namespace korvel
