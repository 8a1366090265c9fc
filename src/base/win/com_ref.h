#pragma once
// An owning reference to a COM interface: releases on destruction.
#include <windows.h>
#include <unknwn.h>

#include <utility>

namespace korvel {

template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  // From a reference to an implementation or a derived interface.
  template <class U>
  ComRef(ComRef<U>&& other) noexcept : p_(other.detach()) {}
  template <class U>
  ComRef(const ComRef<U>& other) : p_(other.get()) {
    if (p_) p_->AddRef();
  }
  ComRef& operator=(ComRef other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComRef() {
    if (p_) p_->Release();
  }

  // Takes over a reference the caller already owns.
  static ComRef adopt(T* p) {
    ComRef r;
    r.p_ = p;
    return r;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // The slot for an out parameter; drops what was held.
  T** put() {
    *this = ComRef();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

  T* detach() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

}  // namespace korvel
