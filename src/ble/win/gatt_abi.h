/*
 * Declares the Windows Runtime interfaces that the Bluetooth code calls, as abstract structs whose
 * virtual methods map one to one onto COM vtable slots. It also declares the generic
 * Windows.Foundation shapes, the buffer and stream interfaces and the restricted error details.
 * Callers hold these through ComRef, move between them with QueryInterface and the ids at the end,
 * and make raw HRESULT calls with out-parameters. A call goes to a fixed slot, so the order and
 * count of the methods declared before it decide which native method runs.
 */
#pragma once
// The Windows Runtime interfaces of the GATT server, the buffers and the
// error details that the Bluetooth channel calls, declared by hand: the
// toolchain's headers have none of them.
//
// Each interface lists its methods in vtable order (after IInspectable or
// IUnknown) up to the last one this program calls; later methods are left
// out. Interface ids of parameterized interfaces are derived from their type
// signatures (tests/ble/win/interface_ids_test.cpp recomputes each one).
#include <windows.h>
#include <activation.h>
#include <asyncinfo.h>
#include <eventtoken.h>
#include <inspectable.h>
#include <oleauto.h>
#include <winstring.h>

#include <cstdint>

#include "base/win/com_ref.h"
#include "base/win/winrt_abi.h"

namespace korvel::abi {

// Windows.Devices.Bluetooth.BluetoothError
enum BluetoothError : int32_t { BluetoothSuccess = 0 };

// Windows.Devices.Bluetooth.GenericAttributeProfile enumerations.
enum GattCharacteristicProperties : uint32_t {
  // Property bits are ORed together: PropertyRead | PropertyNotify gives 0x12, and PropertyWrite |
  // PropertyWriteWithoutResponse gives 0x0C.
  PropertyRead = 0x02,
  PropertyWriteWithoutResponse = 0x04,
  PropertyWrite = 0x08,
  PropertyNotify = 0x10,
};
// Only one level is named; the enumeration crosses the ABI as a plain int32_t.
enum GattProtectionLevel : int32_t { EncryptionAndAuthenticationRequired = 3 };
// The write handler calls Respond only when a request reports WriteWithResponse.
enum GattWriteOption : int32_t { WriteWithResponse = 0, WriteWithoutResponse = 1 };

// --- Windows.Foundation generics --------------------------------------------

template <class Sender, class Args>
struct TypedEventHandler : IUnknown {
  // Delegates derive from IUnknown, not IInspectable, so Invoke is vtable index 3, right after
  // QueryInterface, AddRef and Release.
  virtual HRESULT STDMETHODCALLTYPE Invoke(Sender* sender, Args* args) = 0;
};

// Generic over the element interface; the ids below cover only the IGattSubscribedClient
// instantiation, so any other element type needs its own KORVEL_IID line.
template <class T>
struct Iterator : IInspectable {
  // Gives the element at the iterator's position, with a reference the caller releases.
  virtual HRESULT STDMETHODCALLTYPE get_Current(T** current) = 0;
  // The subscribers walk checks this before its first get_Current; it is false at once for an
  // empty collection.
  virtual HRESULT STDMETHODCALLTYPE get_HasCurrent(boolean* has_current) = 0;
  // Advances and reports in has_current whether an element is now there, so a loop needs no
  // further HasCurrent call.
  virtual HRESULT STDMETHODCALLTYPE MoveNext(boolean* has_current) = 0;
};

template <class T>
struct Iterable : IInspectable {
  // Returns an iterator already placed on the first element, if there is one.
  virtual HRESULT STDMETHODCALLTYPE First(Iterator<T>** first) = 0;
};

// Windows.Foundation.IDeferral
struct IDeferral : IInspectable {
  // Until Complete, the system waits for the deferred event's answer; with_deferral calls it once
  // on every path that took the deferral.
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// --- Windows.Storage.Streams ----------------------------------------------------

struct IBuffer : IInspectable {
  // Capacity is the allocated size; Length counts the valid bytes and never exceeds it.
  virtual HRESULT STDMETHODCALLTYPE get_Capacity(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Length(UINT32* value) = 0;
  // Sets how many of the allocated bytes count as data, up to Capacity.
  virtual HRESULT STDMETHODCALLTYPE put_Length(UINT32 value) = 0;
};

// The bytes behind a buffer (robuffer.h).
struct IBufferByteAccess : IUnknown {
  // Gives a raw pointer to the buffer's bytes, valid only while the buffer is referenced. It is
  // reached by querying an IBuffer for the IBufferByteAccess id.
  virtual HRESULT STDMETHODCALLTYPE Buffer(BYTE** value) = 0;
};

// Reads a buffer in order; each read consumes bytes and lowers UnconsumedBufferLength.
struct IDataReader : IInspectable {
  // How many bytes are left to read; ReadBytes must not ask for more than this.
  virtual HRESULT STDMETHODCALLTYPE get_UnconsumedBufferLength(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_UnicodeEncoding(INT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UnicodeEncoding(INT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ByteOrder(INT32* value) = 0;
  // Encoding and byte order affect only strings and multi-byte values, not ReadBytes.
  virtual HRESULT STDMETHODCALLTYPE put_ByteOrder(INT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InputStreamOptions(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_InputStreamOptions(UINT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadByte(BYTE* value) = 0;
  // Copies length bytes into value, which must have room for at least that many.
  virtual HRESULT STDMETHODCALLTYPE ReadBytes(UINT32 length, BYTE* value) = 0;
};

// A statics interface comes from the class's activation factory, not from an instance; FromBuffer
// is vtable index 6.
struct IDataReaderStatics : IInspectable {
  // The new reader starts at the beginning of the buffer and can read up to its Length.
  virtual HRESULT STDMETHODCALLTYPE FromBuffer(IBuffer* buffer, IDataReader** reader) = 0;
};

// Collects written bytes until DetachBuffer hands them over as one IBuffer.
struct IDataWriter : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_UnstoredBufferLength(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_UnicodeEncoding(INT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UnicodeEncoding(INT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ByteOrder(INT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ByteOrder(INT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteByte(BYTE value) = 0;
  // value is declared non-const in the ABI, so a pointer to const bytes needs a cast at the call.
  virtual HRESULT STDMETHODCALLTYPE WriteBytes(UINT32 length, BYTE* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteBuffer(IBuffer* buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteBufferRange(IBuffer* buffer, UINT32 start, UINT32 count) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteBoolean(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteGuid(GUID value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteInt16(INT16 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteInt32(INT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteInt64(INT64 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteUInt16(UINT16 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteUInt32(UINT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteUInt64(UINT64 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteSingle(FLOAT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteDouble(DOUBLE value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteDateTime(INT64 universal_time) = 0;  // a DateTime, one INT64
  virtual HRESULT STDMETHODCALLTYPE WriteTimeSpan(INT64 duration) = 0;        // a TimeSpan, one INT64
  virtual HRESULT STDMETHODCALLTYPE WriteString(HSTRING value, UINT32* code_units) = 0;
  virtual HRESULT STDMETHODCALLTYPE MeasureString(HSTRING value, UINT32* code_units) = 0;
  // Both operations are typed as plain IInspectable because their operation types are not
  // declared, so they cannot be awaited through AsyncOperation.
  virtual HRESULT STDMETHODCALLTYPE StoreAsync(IInspectable** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE FlushAsync(IInspectable** operation) = 0;
  // DetachBuffer is the 26th method after IInspectable's three, at vtable index 31; removing any
  // method above it moves the call onto another method.
  virtual HRESULT STDMETHODCALLTYPE DetachBuffer(IBuffer** buffer) = 0;
};

// --- Windows.Devices.Bluetooth -------------------------------------------------

struct IBluetoothDeviceId : IInspectable {
  // The returned HSTRING belongs to the caller, who frees it with WindowsDeleteString.
  virtual HRESULT STDMETHODCALLTYPE get_Id(HSTRING* value) = 0;
};

// --- Windows.Devices.Bluetooth.GenericAttributeProfile -----------------------------

struct IGattLocalCharacteristic;
struct IGattReadRequestedEventArgs;
struct IGattWriteRequestedEventArgs;

// The handlers give a session to session_link_id to name the remote's link.
struct IGattSession : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_DeviceId(IBluetoothDeviceId** value) = 0;
};

struct IGattSubscribedClient : IInspectable {
  // Each subscribed client carries the session of the device that subscribed.
  virtual HRESULT STDMETHODCALLTYPE get_Session(IGattSession** value) = 0;
};

struct IGattWriteRequest : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Value(IBuffer** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Offset(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Option(GattWriteOption* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(INT32* value) = 0;
  // The StateChanged handler is typed as IUnknown because its delegate type is not declared here.
  virtual HRESULT STDMETHODCALLTYPE add_StateChanged(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) = 0;
  // Respond is at vtable index 12: three IUnknown slots, three IInspectable slots and six methods
  // before it.
  virtual HRESULT STDMETHODCALLTYPE Respond() = 0;
};

struct IGattReadRequest : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Offset(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Length(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(INT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_StateChanged(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) = 0;
  // RespondWithValue is at vtable index 11 and answers the read with the given buffer's bytes.
  virtual HRESULT STDMETHODCALLTYPE RespondWithValue(IBuffer* value) = 0;
};

struct IGattWriteRequestedEventArgs : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Session(IGattSession** value) = 0;
  // The deferral lets the handler answer after it has awaited GetRequestAsync; with_deferral
  // completes it.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(IDeferral** value) = 0;
  // The request itself arrives asynchronously, and await_results blocks until it is ready.
  virtual HRESULT STDMETHODCALLTYPE GetRequestAsync(AsyncOperation<IGattWriteRequest>** operation) = 0;
};

struct IGattReadRequestedEventArgs : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Session(IGattSession** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(IDeferral** value) = 0;
  // Same layout as the write event args, so both handlers follow the same deferral-then-await
  // order.
  virtual HRESULT STDMETHODCALLTYPE GetRequestAsync(AsyncOperation<IGattReadRequest>** operation) = 0;
};

using WriteRequestedHandler = TypedEventHandler<IGattLocalCharacteristic, IGattWriteRequestedEventArgs>;
using ReadRequestedHandler = TypedEventHandler<IGattLocalCharacteristic, IGattReadRequestedEventArgs>;
using SubscribedClientsChangedHandler = TypedEventHandler<IGattLocalCharacteristic, IInspectable>;

// Each add_ fills a token, and the matching remove_ takes that token back.
struct IGattLocalCharacteristic : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Uuid(GUID* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StaticValue(IBuffer** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CharacteristicProperties(GattCharacteristicProperties* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ReadProtectionLevel(GattProtectionLevel* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WriteProtectionLevel(GattProtectionLevel* value) = 0;
  // The descriptor operation is typed as IInspectable, so its result can only be queried, not
  // awaited through AsyncOperation.
  virtual HRESULT STDMETHODCALLTYPE CreateDescriptorAsync(GUID uuid, IInspectable* parameters,
                                                          IInspectable** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Descriptors(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_UserDescription(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PresentationFormats(IInspectable** value) = 0;
  // An IVectorView<GattSubscribedClient>; walked through its IIterable.
  virtual HRESULT STDMETHODCALLTYPE get_SubscribedClients(IInspectable** value) = 0;
  // The handler ignores this event's args, which are plain IInspectable, and rereads
  // SubscribedClients instead.
  virtual HRESULT STDMETHODCALLTYPE add_SubscribedClientsChanged(SubscribedClientsChangedHandler* handler,
                                                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SubscribedClientsChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ReadRequested(ReadRequestedHandler* handler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ReadRequested(EventRegistrationToken token) = 0;
  // add_WriteRequested is the last declared slot, at vtable index 20.
  virtual HRESULT STDMETHODCALLTYPE add_WriteRequested(WriteRequestedHandler* handler,
                                                       EventRegistrationToken* token) = 0;
};

// Getters and setters alternate in vtable order, so each getter must stay between its setters for
// the later put_ calls to land correctly.
struct IGattLocalCharacteristicParameters : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE put_StaticValue(IBuffer* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StaticValue(IBuffer** value) = 0;
  // Takes the ORed GattCharacteristicProperties bits.
  virtual HRESULT STDMETHODCALLTYPE put_CharacteristicProperties(GattCharacteristicProperties value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CharacteristicProperties(GattCharacteristicProperties* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ReadProtectionLevel(GattProtectionLevel value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ReadProtectionLevel(GattProtectionLevel* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_WriteProtectionLevel(GattProtectionLevel value) = 0;
};

struct IGattLocalCharacteristicResult : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Characteristic(IGattLocalCharacteristic** value) = 0;
  // Any value other than BluetoothSuccess means no characteristic was created.
  virtual HRESULT STDMETHODCALLTYPE get_Error(BluetoothError* value) = 0;
};

struct IGattLocalService : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Uuid(GUID* value) = 0;
  // Creating a characteristic is asynchronous; the result interface gives the error and the
  // characteristic.
  virtual HRESULT STDMETHODCALLTYPE CreateCharacteristicAsync(
      GUID uuid, IGattLocalCharacteristicParameters* parameters,
      AsyncOperation<IGattLocalCharacteristicResult>** operation) = 0;
};

struct IGattServiceProviderAdvertisingParameters : IInspectable {
  // Connectable and discoverable are set on the parameters before StartAdvertisingWithParameters.
  virtual HRESULT STDMETHODCALLTYPE put_IsConnectable(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsConnectable(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsDiscoverable(boolean value) = 0;
};

struct IGattServiceProvider : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Service(IGattLocalService** value) = 0;
  // Typed INT32 because the status enumeration is not declared.
  virtual HRESULT STDMETHODCALLTYPE get_AdvertisementStatus(INT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AdvertisementStatusChanged(IUnknown* handler,
                                                                   EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AdvertisementStatusChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE StartAdvertising() = 0;
  // The two StartAdvertising overloads are separate slots in this order; the one with parameters
  // is index 11.
  virtual HRESULT STDMETHODCALLTYPE StartAdvertisingWithParameters(
      IGattServiceProviderAdvertisingParameters* parameters) = 0;
};

struct IGattServiceProviderResult : IInspectable {
  // Here Error comes before ServiceProvider, the reverse of the characteristic result's order;
  // swapping them would read the wrong slot.
  virtual HRESULT STDMETHODCALLTYPE get_Error(BluetoothError* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ServiceProvider(IGattServiceProvider** value) = 0;
};

struct IGattServiceProviderStatics : IInspectable {
  // Reached through the activation factory; the provider result comes back as an AsyncOperation
  // awaited like the requests.
  virtual HRESULT STDMETHODCALLTYPE CreateAsync(GUID service_uuid,
                                                AsyncOperation<IGattServiceProviderResult>** operation) = 0;
};

// --- COM error details ---------------------------------------------------------------

struct IRestrictedErrorInfo : IUnknown {
  // All three BSTRs are allocated for the caller to free with SysFreeString, as Bstr in
  // failure_text does; error is the code the details describe.
  virtual HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error, BSTR* restricted_description,
                                                    BSTR* capability_sid) = 0;
};

// --- Interface ids ---------------------------------------------------------------------

KORVEL_IID(IDeferral, 0xd6269732, 0x3b7f, 0x46a7, 0xb4, 0x0b, 0x4f, 0xdc, 0xa2, 0xa2, 0xc6, 0x93)
KORVEL_IID(IBuffer, 0x905a0fe0, 0xbc53, 0x11df, 0x8c, 0x49, 0x00, 0x1e, 0x4f, 0xc6, 0x86, 0xda)
KORVEL_IID(IBufferByteAccess, 0x905a0fef, 0xbc53, 0x11df, 0x8c, 0x49, 0x00, 0x1e, 0x4f, 0xc6, 0x86, 0xda)
KORVEL_IID(IDataReader, 0xe2b50029, 0xb4c1, 0x4314, 0xa4, 0xb8, 0xfb, 0x81, 0x3a, 0x2f, 0x27, 0x5e)
KORVEL_IID(IDataReaderStatics, 0x11fcbfc8, 0xf93a, 0x471b, 0xb1, 0x21, 0xf3, 0x79, 0xe3, 0x49, 0x31, 0x3c)
KORVEL_IID(IDataWriter, 0x64b89265, 0xd341, 0x4922, 0xb3, 0x8a, 0xdd, 0x4a, 0xf8, 0x80, 0x8c, 0x4e)
KORVEL_IID(IBluetoothDeviceId, 0xc17949af, 0x57c1, 0x4642, 0xbc, 0xce, 0xe6, 0xc0, 0x6b, 0x20, 0xae, 0x76)
KORVEL_IID(IGattSession, 0xd23b5143, 0xe04e, 0x4c24, 0x99, 0x9c, 0x9c, 0x25, 0x6f, 0x98, 0x56, 0xb1)
KORVEL_IID(IGattSubscribedClient, 0x736e9001, 0x15a4, 0x4ec2, 0x92, 0x48, 0xe3, 0xf2, 0x0d, 0x46, 0x3b, 0xe9)
KORVEL_IID(IGattWriteRequest, 0xaeb6a9ed, 0xde2f, 0x4fc2, 0xa9, 0xa8, 0x94, 0xea, 0x78, 0x44, 0xf1, 0x3d)
KORVEL_IID(IGattReadRequest, 0xf1dd6535, 0x6acd, 0x42a6, 0xa4, 0xbb, 0xd7, 0x89, 0xda, 0xe0, 0x04, 0x3e)
KORVEL_IID(IGattWriteRequestedEventArgs, 0x2dec8bbe, 0xa73a, 0x471a, 0x94, 0xd5, 0x03, 0x7d, 0xea, 0xdd, 0x08, 0x06)
KORVEL_IID(IGattReadRequestedEventArgs, 0x93497243, 0xf39c, 0x484b, 0x8a, 0xb6, 0x99, 0x6b, 0xa4, 0x86, 0xcf, 0xa3)
KORVEL_IID(IGattLocalCharacteristic, 0xaede376d, 0x5412, 0x4d74, 0x92, 0xa8, 0x8d, 0xeb, 0x85, 0x26, 0x82, 0x9c)
KORVEL_IID(IGattLocalCharacteristicParameters, 0xfaf73db4, 0x4cff, 0x44c7, 0x84, 0x45, 0x04, 0x0e, 0x6e, 0xad, 0x00,
           0x63)
KORVEL_IID(IGattLocalCharacteristicResult, 0x7975de9b, 0x0170, 0x4397, 0x96, 0x66, 0x92, 0xf8, 0x63, 0xf1, 0x2e, 0xe6)
KORVEL_IID(IGattLocalService, 0xf513e258, 0xf7f7, 0x4902, 0xb8, 0x03, 0x57, 0xfc, 0xc7, 0xd6, 0xfe, 0x83)
KORVEL_IID(IGattServiceProviderAdvertisingParameters, 0xe2ce31ab, 0x6315, 0x4c22, 0x9b, 0xd7, 0x78, 0x1d, 0xbc, 0x3d,
           0x8d, 0x82)
KORVEL_IID(IGattServiceProvider, 0x7822b3cd, 0x2889, 0x4f86, 0xa0, 0x51, 0x3f, 0x0a, 0xed, 0x1c, 0x27, 0x60)
KORVEL_IID(IGattServiceProviderResult, 0x764696d8, 0xc53e, 0x428c, 0x8a, 0x48, 0x67, 0xaf, 0xe0, 0x2c, 0x3a, 0xe6)
KORVEL_IID(IGattServiceProviderStatics, 0x31794063, 0x5256, 0x4054, 0xa4, 0xf4, 0x7b, 0xbe, 0x77, 0x55, 0xa5, 0x7e)
KORVEL_IID(IRestrictedErrorInfo, 0x82ba7092, 0x4c88, 0x427d, 0xa7, 0xbc, 0x16, 0xdd, 0x93, 0xfe, 0xb6, 0x7e)

// Parameterized interfaces: UUIDv5 (SHA-1) of their signatures.
KORVEL_IID(AsyncOperation<IGattServiceProviderResult>, 0x21781028, 0xf5a2, 0x5d99, 0xa5, 0xab, 0xbc, 0xe6, 0x55, 0x4f,
           0xbc, 0x02)
KORVEL_IID(AsyncOperationCompletedHandler<IGattServiceProviderResult>, 0xf992789a, 0xe981, 0x597a, 0x91, 0x97, 0x1f,
           0xbd, 0x98, 0x6f, 0x74, 0xc7)
KORVEL_IID(AsyncOperation<IGattLocalCharacteristicResult>, 0x1f97164e, 0x88d5, 0x567d, 0x90, 0xf9, 0x75, 0xd4, 0xf6,
           0x45, 0x52, 0x74)
KORVEL_IID(AsyncOperationCompletedHandler<IGattLocalCharacteristicResult>, 0x85c70edd, 0xd815, 0x5284, 0x8c, 0x84,
           0x58, 0xa8, 0xf7, 0x69, 0xe3, 0x88)
KORVEL_IID(AsyncOperation<IGattWriteRequest>, 0xfb8b3c18, 0x2f60, 0x5b43, 0xb7, 0x73, 0x14, 0x60, 0x45, 0x81, 0x6e,
           0x03)
KORVEL_IID(AsyncOperationCompletedHandler<IGattWriteRequest>, 0x25b737f6, 0x30ff, 0x558e, 0xba, 0x16, 0xb5, 0x64, 0xc4,
           0x5f, 0xdc, 0x06)
KORVEL_IID(AsyncOperation<IGattReadRequest>, 0x4732cec2, 0xd943, 0x5ceb, 0x82, 0x81, 0x8d, 0x54, 0xa2, 0x1b, 0x9a, 0x45)
KORVEL_IID(AsyncOperationCompletedHandler<IGattReadRequest>, 0x31823848, 0x3ab2, 0x547a, 0x83, 0x03, 0x96, 0x4d, 0xcc,
           0x37, 0x7c, 0x9c)
KORVEL_IID(WriteRequestedHandler, 0xed61a2fb, 0x7d2a, 0x5ba3, 0x8e, 0xbf, 0x8a, 0xd8, 0x78, 0xe5, 0x39, 0xa9)
KORVEL_IID(ReadRequestedHandler, 0x218a3e4a, 0xaa9d, 0x500e, 0xbc, 0xa7, 0x04, 0x77, 0x51, 0xbb, 0x10, 0xa3)
KORVEL_IID(SubscribedClientsChangedHandler, 0x8087acd6, 0xaed7, 0x53eb, 0x9b, 0x23, 0x48, 0x08, 0xbb, 0x91, 0x0c, 0x17)
KORVEL_IID(Iterable<IGattSubscribedClient>, 0xb19864e4, 0xf2b1, 0x50de, 0x8c, 0x11, 0xff, 0xf9, 0xec, 0xa9, 0x34, 0xe9)
KORVEL_IID(Iterator<IGattSubscribedClient>, 0xdf039115, 0xa5ff, 0x5d5a, 0xb0, 0x7b, 0x20, 0xb4, 0x2e, 0x07, 0x87, 0x65)

}  // namespace korvel::abi
