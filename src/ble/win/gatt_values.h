#pragma once
// Moving values between the Windows Runtime and the Bluetooth channel:
// buffers to and from bytes, and a session's link id.
#include <windows.h>

#include <cstdint>
#include <span>
#include <vector>

#include "ble/link_sessions.h"
#include "base/win/com_ref.h"
#include "ble/win/gatt_abi.h"

namespace korvel {

// Where runtime classes come from: RoGetActivationFactory in the receiver,
// fakes in tests.
using FactorySource = HRESULT (*)(const wchar_t* class_name, REFIID iid, void** factory);
HRESULT system_factory(const wchar_t* class_name, REFIID iid, void** factory);

// A buffer's bytes: none when its Length is 0, else read with a DataReader.
HRESULT buffer_bytes(FactorySource factories, abi::IBuffer* buffer, std::vector<uint8_t>& bytes);

// A new buffer holding these bytes, written with a new DataWriter.
HRESULT bytes_buffer(FactorySource factories, std::span<const uint8_t> bytes, ComRef<abi::IBuffer>& buffer);

// The UTF-8 bytes of the session's DeviceId.Id.
HRESULT session_link_id(abi::IGattSession* session, LinkId& link);

}  // namespace korvel
