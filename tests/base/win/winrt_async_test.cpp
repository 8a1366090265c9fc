/*
 * Tests await_results against a hand-made asynchronous operation that implements both the typed
 * operation and IAsyncInfo. The fake gives Four only once its status is Completed. While it is
 * Started, put_Completed queries the given handler for its typed interface and starts a thread
 * that, 50 ms later, marks the operation completed and invokes that handler. The tests cover
 * waiting for that thread, taking a result that is already complete without registering a handler,
 * an Error status, and a refused put_Completed.
 */
#include "base/win/winrt_async.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace korvel {

enum class Answer : int32_t { None = 0, Four = 4 };

namespace abi {
// Gives the handler type over Answer an interface id, so the query in put_Completed can ask for
// it.
KORVEL_IID(AsyncOperationCompletedHandler<Answer>, 0x70a0bf67, 0x19e8, 0x5a86, 0xa3, 0x2e, 0x3c, 0x98, 0x63, 0x82,
           0x5a, 0x04)
}  // namespace abi

namespace {

using Operation = abi::AsyncOperation<Answer>;
using Handler = abi::AsyncOperationCompletedHandler<Answer>;

// An operation that completes on another thread, or has already completed.
class FakeOperation final : public Operation, public IAsyncInfo {
 public:
  AsyncStatus status = Started;
  HRESULT put_completed_result = S_OK;
  bool handler_seen = false;
  std::thread completer;

  ~FakeOperation() {
    // The completer thread captures this, so it has to be joined before the fake goes away.
    if (completer.joinable()) completer.join();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // Only IAsyncInfo is offered; any other id gets E_NOINTERFACE with a null out pointer.
    if (IsEqualGUID(riid, abi::Iid<IAsyncInfo>::value)) {
      *out = static_cast<IAsyncInfo*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts mean no Release ever frees the object.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives on the test's stack
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE put_Completed(Handler* handler) override {
    if (FAILED(put_completed_result)) return put_completed_result;
    Handler* typed = nullptr;
    // A successful query adds a reference to the handler, which the completer thread drops after
    // Invoke.
    handler_seen = SUCCEEDED(handler->QueryInterface(abi::Iid<Handler>::value, reinterpret_cast<void**>(&typed)));
    if (!handler_seen) return E_NOINTERFACE;
    completer = std::thread([this, typed] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Set before Invoke so that GetResults, called in answer to it, sees Completed instead of
      // returning E_FAIL.
      status = Completed;
      typed->Invoke(this, Completed);
      typed->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Completed(Handler**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetResults(Answer* result) override {
    if (status != Completed) return E_FAIL;
    *result = Answer::Four;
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
  Answer result = Answer::None;
  // The handler only fires after about 50 ms, so S_OK with Four shows await_results blocked until
  // then.
  EXPECT_EQ(await_results(static_cast<Operation*>(&operation), result), S_OK);
  EXPECT_TRUE(operation.handler_seen);
  EXPECT_EQ(result, Answer::Four);
}

TEST(WinrtAsync, TakesAFinishedResultAtOnce) {
  FakeOperation operation;
  operation.status = Completed;
  Answer result = Answer::None;
  EXPECT_EQ(await_results(static_cast<Operation*>(&operation), result), S_OK);
  // No handler was asked for, so the finished result was read without registering one.
  EXPECT_FALSE(operation.handler_seen);
  EXPECT_EQ(result, Answer::Four);
}

TEST(WinrtAsync, FailuresGiveNoResult) {
  FakeOperation failed;
  failed.status = Error;
  Answer result = Answer::None;
  EXPECT_EQ(await_results(static_cast<Operation*>(&failed), result), E_FAIL);

  FakeOperation refused;
  refused.put_completed_result = E_FAIL;  // must not wait for ever
  // await_results has to return the registration's failure instead of waiting for a handler that
  // will never run.
  EXPECT_EQ(await_results(static_cast<Operation*>(&refused), result), E_FAIL);
}

}  // namespace
}  // namespace korvel
