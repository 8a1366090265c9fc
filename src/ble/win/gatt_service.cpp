/*
 * Builds and publishes the receiver's GATT service through the raw Windows Runtime interfaces. A
 * provider is created for the service UUID, three characteristics are added to its local service,
 * each gets one event handler, and then advertising starts. Every step returns a Failure that is
 * empty on success, and start_bluetooth_service returns the first non-empty one at once, so no
 * later step runs after a failure. Runtime classes are reached by name through system_factory.
 * Each asynchronous result has its Error checked separately from the HRESULT of the call that
 * produced it.
 */
#include "ble/win/gatt_service.h"

#include <activation.h>

#include <utility>

#include "base/win/winrt_async.h"
#include "ble/win/failure_text.h"
#include "ble/winrt_error.h"

namespace korvel {
namespace {

// 6B1E000n-9F4C-4C2A-9B8E-3D2A1C0F5E01: the service (n = 1) and its characteristics.
constexpr GUID korvel_uuid(uint16_t n) {
  // Only the first field varies with n: for n = 3 it is 0x6B1E0003, and the other fields are the
  // same for all four ids.
  return GUID{0x6B1E0000u | n, 0x9F4C, 0x4C2A, {0x9B, 0x8E, 0x3D, 0x2A, 0x1C, 0x0F, 0x5E, 0x01}};
}
constexpr GUID kServiceUuid = korvel_uuid(1);
constexpr GUID kFramesUuid = korvel_uuid(2);
constexpr GUID kLinkUuid = korvel_uuid(3);
constexpr GUID kInfoUuid = korvel_uuid(4);

// These names must match the runtime class names exactly, because system_factory looks the classes
// up by this text.
constexpr wchar_t kProviderClass[] = L"Windows.Devices.Bluetooth.GenericAttributeProfile.GattServiceProvider";
constexpr wchar_t kParametersClass[] =
    L"Windows.Devices.Bluetooth.GenericAttributeProfile.GattLocalCharacteristicParameters";
constexpr wchar_t kAdvertisingClass[] =
    L"Windows.Devices.Bluetooth.GenericAttributeProfile.GattServiceProviderAdvertisingParameters";

// The outcome of one step: nothing, or the failing call's text, taken at once
// so that the error details of that call are still on this thread.
using Failure = std::optional<std::string>;
Failure failed(HRESULT hr) { return failure_text(hr); }

template <class I>
Failure activate(const wchar_t* class_name, ComRef<I>& out) {
  ComRef<IActivationFactory> factory;
  HRESULT hr = system_factory(class_name, abi::Iid<IActivationFactory>::value, factory.put_void());
  if (FAILED(hr)) return failed(hr);
  ComRef<IInspectable> instance;
  hr = factory->ActivateInstance(instance.put());
  if (FAILED(hr)) return failed(hr);
  hr = abi::query(instance.get(), out);
  if (FAILED(hr)) return failed(hr);
  return {};
}

// Fills a new parameters object, asks the local service for a characteristic with the given uuid,
// and waits for the result. `characteristic` is set only on success.
Failure create_characteristic(abi::IGattLocalService* service, const GUID& uuid,
                              abi::GattCharacteristicProperties properties,
                              ComRef<abi::IGattLocalCharacteristic>& characteristic) {
  ComRef<abi::IGattLocalCharacteristicParameters> parameters;
  if (Failure f = activate(kParametersClass, parameters)) return f;
  HRESULT hr = parameters->put_CharacteristicProperties(properties);
  // Both reads and writes require an encrypted, authenticated link. The chain of puts stops at the
  // first one that fails, and that HRESULT is reported.
  if (SUCCEEDED(hr)) hr = parameters->put_ReadProtectionLevel(abi::EncryptionAndAuthenticationRequired);
  if (SUCCEEDED(hr)) hr = parameters->put_WriteProtectionLevel(abi::EncryptionAndAuthenticationRequired);
  if (FAILED(hr)) return failed(hr);

  ComRef<abi::AsyncOperation<abi::IGattLocalCharacteristicResult>> operation;
  hr = service->CreateCharacteristicAsync(uuid, parameters.get(), operation.put());
  if (FAILED(hr)) return failed(hr);
  ComRef<abi::IGattLocalCharacteristicResult> result;
  hr = await_results(operation.get(), result);
  if (FAILED(hr)) return failed(hr);
  // The await can succeed and still yield no result object, so a null result is treated as a
  // failure of its own.
  if (!result) return failed(E_POINTER);
  abi::BluetoothError error = abi::BluetoothSuccess;
  hr = result->get_Error(&error);
  if (FAILED(hr)) return failed(hr);
  // A Bluetooth error has no HRESULT of its own, so any value other than Success is reported as
  // kBluetoothResultFailure.
  if (error != abi::BluetoothSuccess) return failed(static_cast<HRESULT>(kBluetoothResultFailure));
  hr = result->get_Characteristic(characteristic.put());
  if (FAILED(hr)) return failed(hr);
  if (!characteristic) return failed(E_POINTER);
  return {};
}

// The registration token is not kept: no handler is ever removed.
template <class Handler>
Failure register_handler(abi::IGattLocalCharacteristic* characteristic, ComRef<Handler> handler,
                         HRESULT (STDMETHODCALLTYPE abi::IGattLocalCharacteristic::*add)(Handler*,
                                                                                     EventRegistrationToken*)) {
  // The make_* functions return nothing only when memory ran out, so an empty handler is reported
  // as E_OUTOFMEMORY.
  if (!handler) return failed(E_OUTOFMEMORY);
  EventRegistrationToken token{};
  const HRESULT hr = (characteristic->*add)(handler.get(), &token);
  if (FAILED(hr)) return failed(hr);
  return {};
}

}  // namespace

std::optional<std::string> start_bluetooth_service(SharedEngine engine,
                                                   std::chrono::steady_clock::time_point start_time,
                                                   const ReadRecordInputs& inputs, ReadSources sources) {
  // Obtained once; it serves the rest of the process.
  static ComRef<abi::IGattServiceProviderStatics> statics;
  HRESULT hr = system_factory(kProviderClass, abi::Iid<abi::IGattServiceProviderStatics>::value, statics.put_void());
  if (FAILED(hr)) return failed(hr);

  ComRef<abi::AsyncOperation<abi::IGattServiceProviderResult>> creation;
  hr = statics->CreateAsync(kServiceUuid, creation.put());
  if (FAILED(hr)) return failed(hr);
  ComRef<abi::IGattServiceProviderResult> created;
  hr = await_results(creation.get(), created);
  if (FAILED(hr)) return failed(hr);
  if (!created) return failed(E_POINTER);
  abi::BluetoothError error = abi::BluetoothSuccess;
  hr = created->get_Error(&error);
  if (FAILED(hr)) return failed(hr);
  // Creation can fail with a Bluetooth error even though every call returned S_OK; this check
  // catches that case.
  if (error != abi::BluetoothSuccess) return failed(static_cast<HRESULT>(kBluetoothResultFailure));
  ComRef<abi::IGattServiceProvider> provider;
  hr = created->get_ServiceProvider(provider.put());
  if (FAILED(hr)) return failed(hr);
  if (!provider) return failed(E_POINTER);
  ComRef<abi::IGattLocalService> service;
  hr = provider->get_Service(service.put());
  if (FAILED(hr)) return failed(hr);
  if (!service) return failed(E_POINTER);

  // The frames characteristic takes both kinds of write. The link characteristic only notifies,
  // and its handler watches who subscribes. The info characteristic is read-only.
  ComRef<abi::IGattLocalCharacteristic> frames, link, info;
  if (Failure f = create_characteristic(service.get(), kFramesUuid,
                                        abi::GattCharacteristicProperties(abi::PropertyWrite |
                                                                          abi::PropertyWriteWithoutResponse),
                                        frames)) {
    return f;
  }
  // Each handler is registered right after its characteristic is created, before the next
  // characteristic is made.
  if (Failure f = register_handler(frames.get(), make_write_handler(engine, start_time, system_factory),
                                   &abi::IGattLocalCharacteristic::add_WriteRequested)) {
    return f;
  }
  if (Failure f = create_characteristic(service.get(), kLinkUuid, abi::PropertyNotify, link)) return f;
  if (Failure f = register_handler(link.get(), make_subscribers_handler(engine),
                                   &abi::IGattLocalCharacteristic::add_SubscribedClientsChanged)) {
    return f;
  }
  if (Failure f = create_characteristic(service.get(), kInfoUuid, abi::PropertyRead, info)) return f;
  if (Failure f = register_handler(info.get(), make_read_handler(inputs, std::move(sources), system_factory),
                                   &abi::IGattLocalCharacteristic::add_ReadRequested)) {
    return f;
  }

  // Advertising starts only after all three characteristics have their handlers.
  ComRef<abi::IGattServiceProviderAdvertisingParameters> advertising;
  if (Failure f = activate(kAdvertisingClass, advertising)) return f;
  // If either put fails, the function returns before advertising starts.
  hr = advertising->put_IsConnectable(TRUE);
  if (SUCCEEDED(hr)) hr = advertising->put_IsDiscoverable(TRUE);
  if (FAILED(hr)) return failed(hr);
  hr = provider->StartAdvertisingWithParameters(advertising.get());
  if (FAILED(hr)) return failed(hr);

  // The provider stays referenced, and so published, until the process ends.
  provider.detach();
  return {};
}

}  // namespace korvel
