#include "base/win/package_folder.h"

#include <windows.h>
#include <inspectable.h>
#include <roapi.h>
#include <winstring.h>

#include <string_view>

#include "base/unicode.h"

namespace korvel {
namespace {

// The few Windows Runtime interfaces needed, declared by their interface ids and
// method order; slots that are never called keep loose signatures.
struct IStorageFolderItem : IInspectable {  // Windows.Storage.IStorageItem
  virtual HRESULT STDMETHODCALLTYPE RenameAsyncOverloadDefaultOptions(HSTRING, IInspectable**) = 0;
  virtual HRESULT STDMETHODCALLTYPE RenameAsync(HSTRING, int, IInspectable**) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteAsyncOverloadDefaultOptions(IInspectable**) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteAsync(int, IInspectable**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBasicPropertiesAsync(IInspectable**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Name(HSTRING*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Path(HSTRING* value) = 0;
};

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

constexpr GUID kIidAppDataStatics = {0x5612147b, 0xe843, 0x45e3, {0x94, 0xd8, 0x06, 0x16, 0x9e, 0x3c, 0x8e, 0x17}};
constexpr GUID kIidStorageItem = {0x4207a996, 0xca2f, 0x42f7, {0xbd, 0xe8, 0x8b, 0x10, 0x45, 0x7a, 0x7f, 0x30}};

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T** out() { return &p_; }
  T* operator->() const { return p_; }

 private:
  T* p_ = nullptr;
};

class HString {
 public:
  explicit HString(std::wstring_view text) {
    if (FAILED(WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &h_))) h_ = nullptr;
  }
  HString() = default;
  ~HString() {
    if (h_) WindowsDeleteString(h_);
  }
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  HSTRING get() const { return h_; }
  HSTRING* out() { return &h_; }

 private:
  HSTRING h_ = nullptr;
};

}  // namespace

std::optional<std::string> package_local_folder() {
  RoInitialize(RO_INIT_MULTITHREADED);  // an apartment already set up differently is fine

  const HString class_name(L"Windows.Storage.ApplicationData");
  ComPtr<IAppDataStatics> statics;
  if (!class_name.get() ||
      FAILED(RoGetActivationFactory(class_name.get(), kIidAppDataStatics, reinterpret_cast<void**>(statics.out())))) {
    return std::nullopt;
  }
  ComPtr<IAppData> data;
  if (FAILED(statics->get_Current(data.out()))) return std::nullopt;
  ComPtr<IInspectable> folder;
  if (FAILED(data->get_LocalFolder(folder.out()))) return std::nullopt;
  ComPtr<IStorageFolderItem> item;
  if (FAILED(folder->QueryInterface(kIidStorageItem, reinterpret_cast<void**>(item.out())))) return std::nullopt;
  HString path;
  if (FAILED(item->get_Path(path.out()))) return std::nullopt;

  UINT32 length = 0;
  const wchar_t* raw = WindowsGetStringRawBuffer(path.get(), &length);
  return utf8_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(raw), length));
}

}  // namespace korvel
