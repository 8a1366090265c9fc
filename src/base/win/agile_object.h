#pragma once
// A reference-counted COM object implementing one interface that Windows may
// call on any thread: it answers IUnknown, IAgileObject and its interface, and
// hands IMarshal to the free-threaded marshaler it aggregates.
#include <windows.h>
#include <objbase.h>
#include <objidl.h>

#include <atomic>
#include <new>
#include <utility>

#include "base/win/com_ref.h"
#include "base/win/winrt_abi.h"

namespace korvel {

template <class Interface>
class AgileObject : public Interface, public IAgileObject {
 public:
  AgileObject() {
    // Without a marshaler the object still works in this apartment; only
    // marshaling falls back to a proxy.
    CoCreateFreeThreadedMarshaler(static_cast<Interface*>(this), marshaler_.put());
  }
  virtual ~AgileObject() = default;
  AgileObject(const AgileObject&) = delete;
  AgileObject& operator=(const AgileObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, abi::Iid<Interface>::value)) {
      *out = static_cast<Interface*>(this);
    } else if (IsEqualIID(iid, IID_IAgileObject)) {
      *out = static_cast<IAgileObject*>(this);
    } else if (IsEqualIID(iid, IID_IMarshal) && marshaler_) {
      return marshaler_->QueryInterface(iid, out);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
  ComRef<IUnknown> marshaler_;
};

// A new object of type T holding its first reference, or nothing when memory ran out.
template <class T, class... A>
ComRef<T> make_agile(A&&... args) {
  return ComRef<T>::adopt(new (std::nothrow) T(std::forward<A>(args)...));
}

}  // namespace korvel
