/*
 * Finds the package's local data folder through the Windows Runtime without its generated headers.
 * It hand-declares the vtables of three Windows.Storage interfaces and gives two of them interface
 * ids. package_local_folder then walks a fixed chain: the ApplicationData activation factory, its
 * Current object, that object's LocalFolder, the folder's storage-item interface, and finally its
 * Path. Each link is held in a ComRef and each string in an HString, so any failed step returns
 * nothing and releases everything taken so far.
 */
#include "base/win/package_folder.h"

#include <windows.h>
#include <inspectable.h>
#include <roapi.h>

#include "base/win/com_ref.h"
#include "base/win/hstring.h"
#include "base/win/winrt_abi.h"

namespace korvel {
namespace abi {

// The few Windows Runtime interfaces needed, declared by their interface ids and
// method order; slots that are never called keep loose signatures.
struct IStorageFolderItem : IInspectable {  // Windows.Storage.IStorageItem
  // The slots are called by position, so their order and count must stay exactly as declared:
  // get_Path is reached only because the six slots before it are there.
  virtual HRESULT STDMETHODCALLTYPE RenameAsyncOverloadDefaultOptions(HSTRING, IInspectable**) = 0;
  virtual HRESULT STDMETHODCALLTYPE RenameAsync(HSTRING, int, IInspectable**) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteAsyncOverloadDefaultOptions(IInspectable**) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteAsync(int, IInspectable**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBasicPropertiesAsync(IInspectable**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Name(HSTRING*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Path(HSTRING* value) = 0;
};

// It has no Iid because it is only reached through get_Current's typed out parameter and is never
// asked for by id.
struct IAppData : IInspectable {  // Windows.Storage.IApplicationData
  virtual HRESULT STDMETHODCALLTYPE get_Version(UINT32*) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVersionAsync(UINT32, IUnknown*, IInspectable**) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearAllAsync(IInspectable**) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearAsync(int, IInspectable**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LocalSettings(IInspectable**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RoamingSettings(IInspectable**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LocalFolder(IInspectable** value) = 0;  // a StorageFolder
};

struct IAppDataStatics : IInspectable {  // Windows.Storage.IApplicationDataStatics
  virtual HRESULT STDMETHODCALLTYPE get_Current(IAppData** value) = 0;
};

// These specialisations let RoGetActivationFactory and abi::query ask for the interfaces by id.
KORVEL_IID(IAppDataStatics, 0x5612147b, 0xe843, 0x45e3, 0x94, 0xd8, 0x06, 0x16, 0x9e, 0x3c, 0x8e, 0x17)
KORVEL_IID(IStorageFolderItem, 0x4207a996, 0xca2f, 0x42f7, 0xbd, 0xe8, 0x8b, 0x10, 0x45, 0x7a, 0x7f, 0x30)
}  // namespace abi

std::optional<std::string> package_local_folder() {
  // The result is ignored, since a thread already in either apartment can still activate the
  // class.
  RoInitialize(RO_INIT_MULTITHREADED);  // an apartment already set up differently is fine

  // HString is empty when the copy can't be made, and then no factory is asked for.
  const HString class_name(L"Windows.Storage.ApplicationData");
  ComRef<abi::IAppDataStatics> statics;
  if (!class_name.get() ||
      FAILED(RoGetActivationFactory(class_name.get(), abi::Iid<abi::IAppDataStatics>::value, statics.put_void()))) {
    return std::nullopt;
  }
  ComRef<abi::IAppData> data;
  if (FAILED(statics->get_Current(data.put()))) return std::nullopt;
  ComRef<IInspectable> folder;
  // LocalFolder comes back as a plain IInspectable, so the item interface that has get_Path is
  // queried from it next.
  if (FAILED(data->get_LocalFolder(folder.put()))) return std::nullopt;
  ComRef<abi::IStorageFolderItem> item;
  if (FAILED(abi::query(folder.get(), item))) return std::nullopt;
  HString path;
  if (FAILED(item->get_Path(path.put()))) return std::nullopt;
  // The HString still owns the path here and frees it on return, after the copy into UTF-8.
  return utf8_from_hstring(path.get());
}

}  // namespace korvel
