/*
 * At construction it records the value's type and raw bytes, if the value exists. The destructor
 * always deletes the value and then rewrites it only when it had existed, so a value a test
 * created is removed and one it changed is restored. RRF_NOEXPAND keeps REG_EXPAND_SZ text
 * unexpanded, so the same bytes go back. Copying is deleted so the restore cannot run twice.
 */
#pragma once
// Keeps whatever HKEY_CURRENT_USER value a test changes and puts it back.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

class ValueGuard {
 public:
  ValueGuard(std::wstring key, std::wstring name) : key_(std::move(key)), name_(std::move(name)) {
    DWORD size = 0;
    had_ = RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type_, nullptr,
                        &size) == ERROR_SUCCESS;
    if (had_) {
      data_.resize(size);
      RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type_, data_.data(),
                   &size);
    }
  }
  ValueGuard(const ValueGuard&) = delete;
  ValueGuard& operator=(const ValueGuard&) = delete;
  ~ValueGuard() {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str());
    if (had_) {
      RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), type_, data_.data(),
                      static_cast<DWORD>(data_.size()));
    }
  }

 private:
  std::wstring key_, name_;
  bool had_ = false;
  DWORD type_ = 0;
  std::vector<uint8_t> data_;
};

}  // namespace korvel
