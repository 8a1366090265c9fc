/*
 * Converts between Windows Runtime objects and plain C++ values for the Bluetooth channel. Buffers
 * are read into byte vectors with a DataReader and built from bytes with a DataWriter, and both
 * classes are obtained through the given FactorySource so that tests can supply their own.
 * system_factory is the real FactorySource; it looks a class up by name with
 * RoGetActivationFactory. session_link_id turns a session's device id into a LinkId.
 */
#include "ble/win/gatt_values.h"

#include <activation.h>
#include <roapi.h>
#include <winstring.h>

#include <cwchar>

#include "base/win/hstring.h"

namespace korvel {

HRESULT system_factory(const wchar_t* class_name, REFIID iid, void** factory) {
  HSTRING_HEADER header;
  HSTRING name = nullptr;
  // This makes a reference string that points at class_name without copying it, with its header on
  // the stack. It is therefore valid only inside this function, which is where
  // RoGetActivationFactory uses it.
  const HRESULT hr =
      WindowsCreateStringReference(class_name, static_cast<UINT32>(std::wcslen(class_name)), &header, &name);
  if (FAILED(hr)) return hr;
  return RoGetActivationFactory(name, iid, factory);
}

HRESULT buffer_bytes(FactorySource factories, abi::IBuffer* buffer, std::vector<uint8_t>& bytes) {
  // The vector is cleared first, so after any failure, a null buffer or an empty buffer, `bytes`
  // is empty.
  bytes.clear();
  if (!buffer) return S_OK;
  UINT32 length = 0;
  HRESULT hr = buffer->get_Length(&length);
  // For a length of 0, hr is S_OK, and no reader is created.
  if (FAILED(hr) || length == 0) return hr;
  ComRef<abi::IDataReaderStatics> statics;
  hr = factories(L"Windows.Storage.Streams.DataReader", abi::Iid<abi::IDataReaderStatics>::value, statics.put_void());
  if (FAILED(hr)) return hr;
  ComRef<abi::IDataReader> reader;
  hr = statics->FromBuffer(buffer, reader.put());
  if (FAILED(hr)) return hr;
  std::vector<uint8_t> read(length);
  hr = reader->ReadBytes(length, read.data());
  // The bytes are read into a temporary vector and moved in only on success, so a failed read
  // still leaves `bytes` empty.
  if (SUCCEEDED(hr)) bytes = std::move(read);
  return hr;
}

HRESULT bytes_buffer(FactorySource factories, std::span<const uint8_t> bytes, ComRef<abi::IBuffer>& buffer) {
  ComRef<IActivationFactory> factory;
  HRESULT hr = factories(L"Windows.Storage.Streams.DataWriter", abi::Iid<IActivationFactory>::value, factory.put_void());
  if (FAILED(hr)) return hr;
  ComRef<IInspectable> instance;
  hr = factory->ActivateInstance(instance.put());
  if (FAILED(hr)) return hr;
  ComRef<abi::IDataWriter> writer;
  hr = abi::query(instance.get(), writer);
  if (FAILED(hr)) return hr;
  // WriteBytes takes a non-const array it only reads.
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  hr = writer->WriteBytes(static_cast<UINT32>(copy.size()), copy.data());
  if (FAILED(hr)) return hr;
  // DetachBuffer hands over a buffer that holds everything written so far, which is exactly
  // `bytes`.
  return writer->DetachBuffer(buffer.put());
}

HRESULT session_link_id(abi::IGattSession* session, LinkId& link) {
  if (!session) return E_POINTER;
  ComRef<abi::IBluetoothDeviceId> device;
  HRESULT hr = session->get_DeviceId(device.put());
  if (FAILED(hr)) return hr;
  if (!device) return E_POINTER;
  HString id;
  hr = device->get_Id(id.put());
  if (FAILED(hr)) return hr;
  // The device id string is converted to UTF-8 and copied byte by byte into `link`.
  const std::string text = utf8_from_hstring(id.get());
  link.assign(text.begin(), text.end());
  return S_OK;
}

}  // namespace korvel
