/*
 * Builds the three Windows Runtime event handlers of the characteristics as agile COM objects. The
 * write handler awaits the request, copies its bytes and finds the writer's link from the session,
 * then hands them to the engine before answering. The read handler rebuilds the info record on
 * every read and answers from the requested offset. The subscribers handler gathers the links that
 * still subscribe and lets the engine end the others. The request handlers run inside
 * with_deferral, so each answer can wait on await_results, which blocks the handler's thread.
 */
#include "ble/win/gatt_handlers.h"

#include <set>
#include <utility>

#include "ble/link_sessions.h"
#include "base/win/agile_object.h"
#include "base/win/winrt_async.h"

namespace korvel {
namespace {

// Runs a request step with a deferral held, and completes the deferral on
// every path. The first failure is what Windows gets back.
template <class Args, class Step>
HRESULT with_deferral(Args* args, Step step) {
  ComRef<abi::IDeferral> deferral;
  HRESULT hr = args->GetDeferral(deferral.put());
  // Without a deferral the step never runs, and that failure is returned as it is.
  if (FAILED(hr)) return hr;
  hr = step();
  // Complete runs even after a failed step, so Windows is not left waiting; a null deferral
  // reports E_POINTER only when the step itself succeeded.
  const HRESULT completed = deferral ? deferral->Complete() : E_POINTER;
  return FAILED(hr) ? hr : completed;
}

class WriteHandler final : public AgileObject<abi::WriteRequestedHandler> {
 public:
  WriteHandler(SharedEngine engine, std::chrono::steady_clock::time_point start_time, FactorySource factories)
      : engine_(std::move(engine)), start_time_(start_time), factories_(factories) {}

  HRESULT STDMETHODCALLTYPE Invoke(abi::IGattLocalCharacteristic*, abi::IGattWriteRequestedEventArgs* args) override {
    // A null args carries no request, so there is nothing to defer or answer.
    if (!args) return S_OK;
    return with_deferral(args, [&] { return take_write(args); });
  }

 private:
  HRESULT take_write(abi::IGattWriteRequestedEventArgs* args) {
    ComRef<abi::AsyncOperation<abi::IGattWriteRequest>> operation;
    HRESULT hr = args->GetRequestAsync(operation.put());
    if (FAILED(hr)) return hr;
    ComRef<abi::IGattWriteRequest> request;
    hr = await_results(operation.get(), request);
    if (FAILED(hr)) return hr;
    // An await can succeed and still give no request; that case is reported as E_POINTER.
    if (!request) return E_POINTER;

    ComRef<abi::IBuffer> value;
    hr = request->get_Value(value.put());
    if (FAILED(hr)) return hr;
    std::vector<uint8_t> bytes;
    // The bytes are copied into a vector before the engine sees them.
    hr = buffer_bytes(factories_, value.get(), bytes);
    if (FAILED(hr)) return hr;

    ComRef<abi::IGattSession> session;
    hr = args->get_Session(session.put());
    if (FAILED(hr)) return hr;
    LinkId link;
    hr = session_link_id(session.get(), link);
    // A write whose link cannot be named is dropped before it reaches the engine.
    if (FAILED(hr)) return hr;

    // Each delivered value is one whole frame; its offset is not looked at.
    take_bluetooth_write(*engine_, bytes, link, start_time_);

    // By this point the engine has already taken the value, so a failure to read the option still
    // leaves the write applied; only WriteWithResponse gets Respond.
    abi::GattWriteOption option = abi::WriteWithResponse;
    hr = request->get_Option(&option);
    if (FAILED(hr)) return hr;
    return option == abi::WriteWithResponse ? request->Respond() : S_OK;
  }

  SharedEngine engine_;
  std::chrono::steady_clock::time_point start_time_;
  FactorySource factories_;
};

class ReadHandler final : public AgileObject<abi::ReadRequestedHandler> {
 public:
  ReadHandler(const ReadRecordInputs& inputs, ReadSources sources, FactorySource factories)
      : inputs_(inputs), sources_(std::move(sources)), factories_(factories) {}

  HRESULT STDMETHODCALLTYPE Invoke(abi::IGattLocalCharacteristic*, abi::IGattReadRequestedEventArgs* args) override {
    if (!args) return S_OK;
    return with_deferral(args, [&] { return answer_read(args); });
  }

 private:
  HRESULT answer_read(abi::IGattReadRequestedEventArgs* args) {
    ComRef<abi::AsyncOperation<abi::IGattReadRequest>> operation;
    HRESULT hr = args->GetRequestAsync(operation.put());
    if (FAILED(hr)) return hr;
    ComRef<abi::IGattReadRequest> request;
    hr = await_results(operation.get(), request);
    if (FAILED(hr)) return hr;
    if (!request) return E_POINTER;

    // The addresses and the name are asked for on every read, so a changed network or computer
    // name shows up on the next read.
    const std::vector<Ipv4Address> addresses = sources_.addresses();
    const std::vector<uint8_t> record = build_read_record(inputs_, addresses, sources_.name());

    // The request's Length is not looked at: the system cuts the value to what fits.
    UINT32 offset = 0;
    hr = request->get_Offset(&offset);
    if (FAILED(hr)) return hr;
    ComRef<abi::IBuffer> value;
    // For a 50-byte record, offset 40 answers 10 bytes and offset 60 answers an empty buffer.
    hr = bytes_buffer(factories_, read_value(record, offset), value);
    if (FAILED(hr)) return hr;
    return request->RespondWithValue(value.get());
  }

  // Copied when the handler is built; only the sources are called anew.
  const ReadRecordInputs inputs_;
  const ReadSources sources_;
  FactorySource factories_;
};

class SubscribersHandler final : public AgileObject<abi::SubscribedClientsChangedHandler> {
 public:
  explicit SubscribersHandler(SharedEngine engine) : engine_(std::move(engine)) {}

  HRESULT STDMETHODCALLTYPE Invoke(abi::IGattLocalCharacteristic* sender, IInspectable*) override {
    if (!sender) return S_OK;
    ComRef<IInspectable> clients;
    HRESULT hr = sender->get_SubscribedClients(clients.put());
    if (FAILED(hr)) return hr;
    // A successful call with no collection is treated as an error, not as an empty set.
    if (!clients) return E_POINTER;
    ComRef<abi::Iterable<abi::IGattSubscribedClient>> iterable;
    hr = abi::query(clients.get(), iterable);
    if (FAILED(hr)) return hr;
    ComRef<abi::Iterator<abi::IGattSubscribedClient>> it;
    hr = iterable->First(it.put());
    if (FAILED(hr)) return hr;
    if (!it) return E_POINTER;

    // A failed step ends the walk and the links found so far count; a client
    // whose link id can't be read ends the handler with the engine untouched.
    std::set<LinkId> subscribed;
    // Kept apart from hr so that an iterator failure can still be returned after end_closed_links
    // has run.
    HRESULT step_failure = S_OK;
    boolean has_current = false;
    step_failure = it->get_HasCurrent(&has_current);
    while (SUCCEEDED(step_failure) && has_current) {
      ComRef<abi::IGattSubscribedClient> client;
      step_failure = it->get_Current(client.put());
      if (FAILED(step_failure)) break;
      if (!client) return E_POINTER;
      ComRef<abi::IGattSession> session;
      hr = client->get_Session(session.put());
      if (FAILED(hr)) return hr;
      LinkId link;
      hr = session_link_id(session.get(), link);
      if (FAILED(hr)) return hr;
      subscribed.insert(std::move(link));
      step_failure = it->MoveNext(&has_current);
    }

    // A device that shows up in several clients is still in the set only once.
    end_closed_links(*engine_, subscribed);
    // S_OK when the walk reached the end; otherwise the iterator's failure, reported after the
    // engine was updated.
    return step_failure;
  }

 private:
  SharedEngine engine_;
};

}  // namespace

ComRef<abi::WriteRequestedHandler> make_write_handler(SharedEngine engine,
                                                      std::chrono::steady_clock::time_point start_time,
                                                      FactorySource factories) {
  // The result can be null when make_agile fails, a case await_results also checks for.
  return make_agile<WriteHandler>(std::move(engine), start_time, factories);
}

ComRef<abi::ReadRequestedHandler> make_read_handler(const ReadRecordInputs& inputs, ReadSources sources,
                                                    FactorySource factories) {
  return make_agile<ReadHandler>(inputs, std::move(sources), factories);
}

ComRef<abi::SubscribedClientsChangedHandler> make_subscribers_handler(SharedEngine engine) {
  return make_agile<SubscribersHandler>(std::move(engine));
}

}  // namespace korvel
