// korvel.exe's resources, read back the way Explorer and the loader read them.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tray/icon_file.h"

namespace korvel {
namespace {

// korvel.exe lies in the folder above this test program.
std::wstring program_path() {
  wchar_t own[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
  std::wstring path(own, n);
  // The first resize drops the file name and the second drops the test's folder, keeping its
  // slash. For example, C:\b\tests\t.exe becomes C:\b\tests, then C:\b\, then C:\b\korvel.exe.
  path.resize(path.find_last_of(L"\\/"));
  path.resize(path.find_last_of(L"\\/") + 1);
  return path + L"korvel.exe";
}

struct Library {
  // Loaded only as a data file and resource image, so none of its code runs while its resources
  // are read.
  HMODULE module = LoadLibraryExW(program_path().c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ~Library() {
    if (module) FreeLibrary(module);
  }
};

std::string resource_bytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC found = FindResourceW(module, name, type);
  // An empty string stands for a missing resource, which the callers' emptiness and size checks
  // reject.
  if (!found) return {};
  const auto* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
  return data ? std::string(data, SizeofResource(module, found)) : std::string();
}

TEST(Resources, ManifestAsksForPerMonitorV2AsInvokerOnWindows10And11) {
  const Library exe;
  ASSERT_NE(exe.module, nullptr);
  // Type 24 is RT_MANIFEST, and id 1 is the manifest the loader reads for an executable.
  const std::string manifest = resource_bytes(exe.module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_FALSE(manifest.empty());
  // Each piece is checked as a text fragment, so the order of the other parts of the manifest does
  // not matter.
  for (const char* part : {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                           "PerMonitorV2, PerMonitor</dpiAwareness>",
                           "true/pm</dpiAware>", "level=\"asInvoker\"",
                           "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

TEST(Resources, IconGroupHoldsEverySizeAndLoads) {
  const Library exe;
  ASSERT_NE(exe.module, nullptr);
  const std::string group = resource_bytes(exe.module, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  ASSERT_GE(group.size(), 6u);
  // The count is the little-endian 16-bit value in bytes 4 and 5 of the 6-byte header; each entry
  // then takes 14 bytes.
  const size_t count = static_cast<uint8_t>(group[4]) | static_cast<uint8_t>(group[5]) << 8;
  ASSERT_EQ(group.size(), 6 + 14 * count);
  std::set<int> sizes;
  for (size_t i = 0; i < count; ++i) {
    const int width = static_cast<uint8_t>(group[6 + 14 * i]);
    // A width byte of 0 stands for 256 in an icon group entry.
    sizes.insert(width == 0 ? 256 : width);
  }
  const std::vector<int>& expected = program_icon_sizes();
  EXPECT_EQ(sizes, std::set<int>(expected.begin(), expected.end()));

  // Each size must load with a 32-bit colour bitmap of exactly the asked width.
  for (int size : {16, 32, 256}) {
    HICON icon = static_cast<HICON>(LoadImageW(exe.module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    EXPECT_EQ(bitmap.bmBitsPixel, 32);
    // GetIconInfo hands both bitmaps to the caller, who must delete them.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

TEST(Resources, VersionBlockNamesTheProductAndItsVersion) {
  const std::wstring path = program_path();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  const auto text = [&](const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    // Strings are looked up under one fixed language and code-page key, so a block stored under
    // another key yields empty strings.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    // A missing entry gives an empty string, so the comparison fails instead of reading a null
    // pointer.
    if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || !value) return std::wstring();
    return std::wstring(value);
  };
  EXPECT_EQ(text(L"ProductName"), L"Korvel");
  EXPECT_EQ(text(L"FileDescription"), L"Korvel receiver");
  // Adjacent literals join, so L"" turns the narrow KORVEL_VERSION into a wide literal.
  EXPECT_EQ(text(L"ProductVersion"), L"" KORVEL_VERSION);
  EXPECT_EQ(text(L"FileVersion"), L"" KORVEL_VERSION);

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // Only three fields are compared: major and minor from the high word, and the build from the
  // high half of the low word; the fourth field goes unchecked.
  const std::wstring numbers = std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
                               std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
                               std::to_wstring(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(numbers, L"" KORVEL_VERSION);
}

}  // namespace
}  // namespace korvel
