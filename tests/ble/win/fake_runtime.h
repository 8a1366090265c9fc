#pragma once
// Small stand-ins for the runtime objects that Windows hands the Bluetooth
// handlers: requests, event arguments, sessions, buffers, data readers and
// writers, and the subscribed client list. Each records what the handler did.
#include <windows.h>
#include <activation.h>
#include <winstring.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/win/com_ref.h"
#include "ble/win/gatt_abi.h"

namespace korvel::fake {

// The collection changed while it was walked.
inline constexpr HRESULT kChangedState = static_cast<HRESULT>(0x8000000C);

// Returns abi::Iid<I>::value for each interface, IAsyncInfo and IActivationFactory included.
template <class I>
GUID iid() {
  if constexpr (std::is_same_v<I, IAsyncInfo>) {
    return abi::Iid<IAsyncInfo>::value;
  } else if constexpr (std::is_same_v<I, IActivationFactory>) {
    return abi::Iid<IActivationFactory>::value;
  } else {
    return abi::Iid<I>::value;
  }
}

// One COM object implementing Primary and Others; IInspectable's methods say nothing.
template <class Primary, class... Others>
class Object : public Primary, public Others... {
 public:
  virtual ~Object() = default;
  // IUnknown, IInspectable and Primary all give the Primary base. Each of the Others is then
  // checked by a fold expression that writes a pointer to the matching base. An unknown id leaves
  // *out null and returns E_NOINTERFACE, and a success adds one reference as COM requires.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    *out = nullptr;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, abi::Iid<IInspectable>::value) || IsEqualIID(id, iid<Primary>())) {
      *out = static_cast<Primary*>(this);
    } else {
      ((IsEqualIID(id, iid<Others>()) ? (void)(*out = static_cast<Others*>(this)) : (void)0), ...);
    }
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The count is read into `left` before a possible delete, so the return value never touches
  // freed memory.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) { return E_NOTIMPL; }

  ULONG refs() const { return refs_; }

 private:
  // Atomic because an Operation's finisher thread may add and release references while a test
  // thread does too. It starts at 1 for the creator: `make` adopts that reference, and a raw `new`
  // written to an out parameter hands it to the caller.
  std::atomic<ULONG> refs_{1};
};

template <class T, class... A>
ComRef<T> make(A&&... args) {
  return ComRef<T>::adopt(new T(std::forward<A>(args)...));
}

// Capacity and length are both the vector's size, and Buffer exposes the vector's own storage. The
// pointer holds only while the buffer lives and `bytes` is not resized.
class ByteBuffer final : public Object<abi::IBuffer, abi::IBufferByteAccess> {
 public:
  explicit ByteBuffer(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}
  HRESULT STDMETHODCALLTYPE get_Capacity(UINT32* v) override { return *v = UINT32(bytes.size()), S_OK; }
  HRESULT STDMETHODCALLTYPE get_Length(UINT32* v) override { return *v = UINT32(bytes.size()), S_OK; }
  HRESULT STDMETHODCALLTYPE put_Length(UINT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Buffer(BYTE** v) override { return *v = bytes.data(), S_OK; }
  std::vector<uint8_t> bytes;
};

// What DataReader and DataWriter did, and failures to inject.
struct StreamLog {
  int readers = 0;
  int writers = 0;
  // Makes `factories` refuse every class, so no reader or writer can be made.
  bool fail_activation = false;
  // Makes every ReadBytes call fail before it copies anything.
  bool fail_read = false;
};
// One log shared by all fakes and tests; Handlers::SetUp resets it.
inline StreamLog stream_log;

class DataReader final : public Object<abi::IDataReader> {
 public:
  // Adopting and then adding a reference gives the reader its own hold on the buffer, while the
  // caller keeps theirs.
  explicit DataReader(abi::IBuffer* source) : source_(ComRef<abi::IBuffer>::adopt(source)) { source->AddRef(); }
  HRESULT STDMETHODCALLTYPE get_UnconsumedBufferLength(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_UnicodeEncoding(INT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_UnicodeEncoding(INT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ByteOrder(INT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ByteOrder(INT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_InputStreamOptions(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_InputStreamOptions(UINT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadByte(BYTE*) override { return E_NOTIMPL; }
  // Copies `length` bytes from the current position and moves past them, reading through the
  // buffer's byte access. A read that would pass the buffer's length fails and leaves the position
  // alone: from a 7-byte buffer ReadBytes(7) succeeds and a following ReadBytes(1) fails.
  HRESULT STDMETHODCALLTYPE ReadBytes(UINT32 length, BYTE* value) override {
    if (stream_log.fail_read) return E_INVALIDARG;
    ComRef<abi::IBufferByteAccess> access;
    abi::query(source_.get(), access);
    BYTE* bytes = nullptr;
    access->Buffer(&bytes);
    UINT32 available = 0;
    source_->get_Length(&available);
    if (position_ + length > available) return E_INVALIDARG;
    std::copy(bytes + position_, bytes + position_ + length, value);
    position_ += length;
    return S_OK;
  }

 private:
  ComRef<abi::IBuffer> source_;
  UINT32 position_ = 0;
};

class DataReaderStatics final : public Object<abi::IDataReaderStatics> {
 public:
  HRESULT STDMETHODCALLTYPE FromBuffer(abi::IBuffer* buffer, abi::IDataReader** reader) override {
    // Counted per reader made, so tests can tell whether a value was read at all.
    ++stream_log.readers;
    *reader = new DataReader(buffer);
    return S_OK;
  }
};

class DataWriter final : public Object<abi::IDataWriter> {
 public:
  HRESULT STDMETHODCALLTYPE get_UnstoredBufferLength(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_UnicodeEncoding(INT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_UnicodeEncoding(INT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ByteOrder(INT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ByteOrder(INT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WriteByte(BYTE) override { return E_NOTIMPL; }
  // Appends, so several writes build up one value for DetachBuffer.
  HRESULT STDMETHODCALLTYPE WriteBytes(UINT32 length, BYTE* value) override {
    bytes_.insert(bytes_.end(), value, value + length);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE WriteBuffer(abi::IBuffer*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WriteBufferRange(abi::IBuffer*, UINT32, UINT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WriteBoolean(boolean) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WriteGuid(GUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WriteInt16(INT16) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WriteInt32(INT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WriteInt64(INT64) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WriteUInt16(UINT16) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WriteUInt32(UINT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WriteUInt64(UINT64) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WriteSingle(FLOAT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WriteDouble(DOUBLE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WriteDateTime(INT64) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WriteTimeSpan(INT64) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WriteString(HSTRING, UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MeasureString(HSTRING, UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE StoreAsync(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FlushAsync(IInspectable**) override { return E_NOTIMPL; }
  // Moves the collected bytes into a new buffer that the caller owns. The clear leaves the writer
  // empty in a defined way, since a moved-from vector is only valid and not guaranteed empty.
  HRESULT STDMETHODCALLTYPE DetachBuffer(abi::IBuffer** buffer) override {
    *buffer = new ByteBuffer(std::move(bytes_));
    bytes_.clear();
    return S_OK;
  }

 private:
  std::vector<uint8_t> bytes_;
};

class DataWriterFactory final : public Object<IActivationFactory> {
 public:
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
    ++stream_log.writers;
    *instance = static_cast<abi::IDataWriter*>(new DataWriter());
    return S_OK;
  }
};

// The FactorySource the handlers get in tests.
inline HRESULT factories(const wchar_t* class_name, REFIID id, void** out) {
  *out = nullptr;
  // Checked before the class name, so injected failure hits both classes alike.
  if (stream_log.fail_activation) return REGDB_E_CLASSNOTREG;
  ComRef<IUnknown> factory;
  if (std::wstring_view(class_name) == L"Windows.Storage.Streams.DataReader") {
    factory = make<DataReaderStatics>();
  } else if (std::wstring_view(class_name) == L"Windows.Storage.Streams.DataWriter") {
    factory = make<DataWriterFactory>();
  } else {
    return REGDB_E_CLASSNOTREG;
  }
  // Asks the new factory for whatever interface the caller wants. The local ComRef then drops its
  // reference, leaving the caller's as the only one.
  return factory->QueryInterface(id, out);
}

class DeviceId final : public Object<abi::IBluetoothDeviceId> {
 public:
  explicit DeviceId(std::wstring id) : id_(std::move(id)) {}
  HRESULT STDMETHODCALLTYPE get_Id(HSTRING* value) override {
    // The HSTRING is new, and the caller owns it.
    return WindowsCreateString(id_.c_str(), UINT32(id_.size()), value);
  }

 private:
  std::wstring id_;
};

class Session final : public Object<abi::IGattSession> {
 public:
  // A failing `failure` makes get_DeviceId fail, standing for a link id that can't be read.
  explicit Session(std::wstring id, HRESULT failure = S_OK) : id_(std::move(id)), failure_(failure) {}
  HRESULT STDMETHODCALLTYPE get_DeviceId(abi::IBluetoothDeviceId** value) override {
    if (FAILED(failure_)) return failure_;
    *value = new DeviceId(id_);
    return S_OK;
  }

 private:
  std::wstring id_;
  HRESULT failure_;
};

class Deferral final : public Object<abi::IDeferral> {
 public:
  // Counts completions; tests expect exactly one per request.
  HRESULT STDMETHODCALLTYPE Complete() override { return ++completed, S_OK; }
  std::atomic<int> completed{0};
};

// An operation that has finished, or that finishes on another thread shortly
// after its completion handler is set.
template <class T>
class Operation final : public Object<abi::AsyncOperation<T>, IAsyncInfo> {
 public:
  Operation(ComRef<T> result, HRESULT error, bool pending)
      : result_(std::move(result)), error_(error), pending_(pending) {}
  ~Operation() override {
    if (finisher_.joinable()) finisher_.join();
  }
  // Keeps its own reference to the handler for the thread. Each call starts a thread that waits 20
  // ms, clears pending_ and then invokes the handler once with Error or Completed. A handler
  // waiting on the operation therefore wakes on another thread.
  HRESULT STDMETHODCALLTYPE put_Completed(abi::AsyncOperationCompletedHandler<T>* handler) override {
    ComRef<abi::AsyncOperationCompletedHandler<T>> held = ComRef<abi::AsyncOperationCompletedHandler<T>>::adopt(handler);
    handler->AddRef();
    // The thread holds no reference to the operation: whoever releases it
    // last joins the thread, after the one Invoke.
    finisher_ = std::thread([this, held] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // Cleared before Invoke so that GetResults, called from the handler, no longer answers
      // E_UNEXPECTED.
      pending_ = false;
      held->Invoke(this, FAILED(error_) ? Error : Completed);
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Completed(abi::AsyncOperationCompletedHandler<T>**) override { return E_NOTIMPL; }
  // Answers E_UNEXPECTED while pending, the injected error if there is one, and otherwise the
  // request with an added reference.
  HRESULT STDMETHODCALLTYPE GetResults(T** results) override {
    if (pending_) return E_UNEXPECTED;
    if (FAILED(error_)) return error_;
    results_taken = true;
    *results = result_.get();
    if (*results) (*results)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Id(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* status) override {
    *status = pending_ ? Started : (FAILED(error_) ? Error : Completed);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) override { return *code = error_, S_OK; }
  HRESULT STDMETHODCALLTYPE Cancel() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

  // Lets a test see whether the handler ever took the request.
  std::atomic<bool> results_taken{false};

 private:
  ComRef<T> result_;
  HRESULT error_;
  std::atomic<bool> pending_;
  std::thread finisher_;
};

class WriteRequest final : public Object<abi::IGattWriteRequest> {
 public:
  WriteRequest(std::vector<uint8_t> value, abi::GattWriteOption option) : value_(std::move(value)), option_(option) {}
  // Each call returns a new buffer copied from the value, so reading it cannot change later calls.
  HRESULT STDMETHODCALLTYPE get_Value(abi::IBuffer** value) override {
    *value = new ByteBuffer(value_);
    return S_OK;
  }
  // Writes always arrive at offset 0.
  HRESULT STDMETHODCALLTYPE get_Offset(UINT32* v) override { return *v = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Option(abi::GattWriteOption* v) override { return *v = option_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_State(INT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_StateChanged(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  // Counts responses; tests check 1 for writes that want an answer and 0 otherwise.
  HRESULT STDMETHODCALLTYPE Respond() override { return ++responses, S_OK; }
  int responses = 0;

 private:
  std::vector<uint8_t> value_;
  abi::GattWriteOption option_;
};

class ReadRequest final : public Object<abi::IGattReadRequest> {
 public:
  explicit ReadRequest(UINT32 offset) : offset_(offset) {}
  HRESULT STDMETHODCALLTYPE get_Offset(UINT32* v) override { return *v = offset_, S_OK; }
  // The length offered is fixed at 22, whatever the record's size.
  HRESULT STDMETHODCALLTYPE get_Length(UINT32* v) override { return *v = 22, S_OK; }
  HRESULT STDMETHODCALLTYPE get_State(INT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_StateChanged(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  // Copies the answered bytes out of the buffer through its byte access, so the test can inspect
  // them after the buffer is gone, and counts the answers.
  HRESULT STDMETHODCALLTYPE RespondWithValue(abi::IBuffer* value) override {
    ComRef<abi::IBufferByteAccess> access;
    abi::query(value, access);
    BYTE* bytes = nullptr;
    access->Buffer(&bytes);
    UINT32 length = 0;
    value->get_Length(&length);
    answer.assign(bytes, bytes + length);
    ++answers;
    return S_OK;
  }
  std::vector<uint8_t> answer;
  int answers = 0;

 private:
  UINT32 offset_;
};

// Event arguments of either request kind.
template <class Args, class Request>
class RequestArgs final : public Object<Args> {
 public:
  // `link` becomes the device id of every Session handed out. request_error and pending go into
  // each Operation, and session_error into each Session.
  RequestArgs(ComRef<Request> request, std::wstring link, HRESULT request_error = S_OK, bool pending = false,
              HRESULT session_error = S_OK)
      : request_(std::move(request)),
        link_(std::move(link)),
        request_error_(request_error),
        pending_(pending),
        session_error_(session_error) {}
  HRESULT STDMETHODCALLTYPE get_Session(abi::IGattSession** value) override {
    *value = new Session(link_, session_error_);
    return S_OK;
  }
  // Always the same deferral with one more reference, so a test reads its completion count through
  // `deferral`.
  HRESULT STDMETHODCALLTYPE GetDeferral(abi::IDeferral** value) override {
    *value = deferral.get();
    deferral->AddRef();
    return S_OK;
  }
  // A new operation on each call, all yielding the same request.
  HRESULT STDMETHODCALLTYPE GetRequestAsync(abi::AsyncOperation<Request>** operation) override {
    *operation = new Operation<Request>(request_, request_error_, pending_);
    return S_OK;
  }
  ComRef<Deferral> deferral = make<Deferral>();

 private:
  ComRef<Request> request_;
  std::wstring link_;
  HRESULT request_error_;
  bool pending_;
  HRESULT session_error_;
};
using WriteArgs = RequestArgs<abi::IGattWriteRequestedEventArgs, abi::IGattWriteRequest>;
using ReadArgs = RequestArgs<abi::IGattReadRequestedEventArgs, abi::IGattReadRequest>;

class SubscribedClient final : public Object<abi::IGattSubscribedClient> {
 public:
  // Its Session fails with `failure`, which ClientIterator uses for the unreadable client.
  SubscribedClient(std::wstring link, HRESULT failure) : link_(std::move(link)), failure_(failure) {}
  HRESULT STDMETHODCALLTYPE get_Session(abi::IGattSession** value) override {
    *value = new Session(link_, failure_);
    return S_OK;
  }

 private:
  std::wstring link_;
  HRESULT failure_;
};

// The subscribed clients; stepping past `fail_after` clients fails.
struct ClientList {
  std::vector<std::wstring> links;
  // MoveNext fails once index_ + 1 reaches this. With 1, the first step away from client 0 fails,
  // so only client 0 is seen.
  size_t fail_after = SIZE_MAX;
  // The client at this index hands out a Session whose device id fails with E_ACCESSDENIED.
  size_t bad_link = SIZE_MAX;  // this client's link id can't be read
};

class ClientIterator final : public Object<abi::Iterator<abi::IGattSubscribedClient>> {
 public:
  explicit ClientIterator(ClientList list) : list_(std::move(list)) {}
  HRESULT STDMETHODCALLTYPE get_Current(abi::IGattSubscribedClient** current) override {
    // Past the end there is no current client.
    if (index_ >= list_.links.size()) return E_INVALIDARG;
    *current = new SubscribedClient(list_.links[index_], index_ == list_.bad_link ? E_ACCESSDENIED : S_OK);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrent(boolean* has) override {
    return *has = index_ < list_.links.size(), S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(boolean* has) override {
    // Checked before the index moves, so a failed step leaves the iterator on the client it was
    // on.
    if (index_ + 1 >= list_.fail_after) return kChangedState;
    ++index_;
    *has = index_ < list_.links.size();
    return S_OK;
  }

 private:
  ClientList list_;
  size_t index_ = 0;
};

class ClientView final : public Object<abi::Iterable<abi::IGattSubscribedClient>> {
 public:
  explicit ClientView(ClientList list) : list_(std::move(list)) {}
  // Each iterator gets its own copy of the list and starts at index 0.
  HRESULT STDMETHODCALLTYPE First(abi::Iterator<abi::IGattSubscribedClient>** first) override {
    *first = new ClientIterator(list_);
    return S_OK;
  }

 private:
  ClientList list_;
};

class Characteristic final : public Object<abi::IGattLocalCharacteristic> {
 public:
  explicit Characteristic(ClientList list) : list_(std::move(list)) {}
  HRESULT STDMETHODCALLTYPE get_Uuid(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_StaticValue(abi::IBuffer**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CharacteristicProperties(abi::GattCharacteristicProperties*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ReadProtectionLevel(abi::GattProtectionLevel*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WriteProtectionLevel(abi::GattProtectionLevel*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateDescriptorAsync(GUID, IInspectable*, IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Descriptors(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_UserDescription(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_PresentationFormats(IInspectable**) override { return E_NOTIMPL; }
  // The only working member; every other one answers E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE get_SubscribedClients(IInspectable** value) override {
    *value = new ClientView(list_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_SubscribedClientsChanged(abi::SubscribedClientsChangedHandler*,
                                                         EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_SubscribedClientsChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ReadRequested(abi::ReadRequestedHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ReadRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_WriteRequested(abi::WriteRequestedHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }

 private:
  ClientList list_;
};

}  // namespace korvel::fake
