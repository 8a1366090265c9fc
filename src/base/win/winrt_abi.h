#pragma once
// The Windows.Foundation pieces every Windows Runtime caller needs, declared by
// hand (the toolchain's headers lack them): interface ids by type, the
// asynchronous operation and its completion handler.
#include <windows.h>
#include <activation.h>
#include <asyncinfo.h>
#include <inspectable.h>

#include <type_traits>

#include "base/win/com_ref.h"

namespace korvel::abi {

// The interface id of I; each interface that is asked for by id specialises it
// with KORVEL_IID.
template <class I>
struct Iid;

#define KORVEL_IID(type, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)            \
  template <>                                                                    \
  struct Iid<type> {                                                             \
    static constexpr GUID value{l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};    \
  };

template <class I, class From>
HRESULT query(From* from, ComRef<I>& out) {
  return from->QueryInterface(Iid<I>::value, out.put_void());
}

// What an operation of T hands back: an interface reference for a runtime
// class, the value itself for an enumeration or number.
template <class T>
using AsyncResult = std::conditional_t<std::is_class_v<T>, T*, T>;

template <class T>
struct AsyncOperationCompletedHandler;

template <class T>
struct AsyncOperation : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE put_Completed(AsyncOperationCompletedHandler<T>* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Completed(AsyncOperationCompletedHandler<T>** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResults(AsyncResult<T>* results) = 0;
};

template <class T>
struct AsyncOperationCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(AsyncOperation<T>* operation, AsyncStatus status) = 0;
};

// The toolchain declares these three but its libraries define no ids for them.
KORVEL_IID(IInspectable, 0xaf86e2e0, 0xb12d, 0x4c6a, 0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90)
KORVEL_IID(IActivationFactory, 0x00000035, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
KORVEL_IID(IAsyncInfo, 0x00000036, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)

}  // namespace korvel::abi
