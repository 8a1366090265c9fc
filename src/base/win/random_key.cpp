/*
 * Fills a 32-byte session key from the system-preferred generator, tries RtlGenRandom when that
 * fails, and reports both codes in a RandomFailure if neither works.
 */
#include <windows.h>
// After windows.h:
#include <bcrypt.h>
#include <ntsecapi.h>

#include <cstdio>
#include <string>

#include "base/process.h"

namespace korvel {

std::variant<std::array<uint8_t, 32>, RandomFailure> random_session_key() {
  std::array<uint8_t, 32> key{};
  const NTSTATUS status = BCryptGenRandom(nullptr, key.data(), static_cast<ULONG>(key.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // Any NTSTATUS below the error severity counts as a filled key: success, informational or
  // warning.
  if (static_cast<ULONG>(status) < 0xC0000000UL) return key;
  // The older generator, advapi32's SystemFunction036.
  if (RtlGenRandom(key.data(), static_cast<ULONG>(key.size()))) return key;
  // This is read straight after RtlGenRandom, before any other call can overwrite it.
  const DWORD error = GetLastError();
  char text[96];
  std::snprintf(text, sizeof text, "BCryptGenRandom 0x%08lX, RtlGenRandom error %lu",
                static_cast<unsigned long>(status), static_cast<unsigned long>(error));
  return RandomFailure{text};
}

}  // namespace korvel
