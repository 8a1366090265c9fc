// A stand-in for korvel.exe in a test build of the setup, for the firewall step, which
// Wine can't carry out: it appends its arguments as one line to runs.txt beside itself
// and exits with status 0.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  std::wstring path = argv[0];
  wchar_t own[MAX_PATH];
  if (GetModuleFileNameW(nullptr, own, MAX_PATH) > 0) path = own;
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"runs.txt";
  FILE* runs = _wfopen(path.c_str(), L"a");
  if (runs == nullptr) return 1;
  for (int i = 1; i < argc; ++i) std::fwprintf(runs, L"%ls%ls", i > 1 ? L" " : L"", argv[i]);
  std::fwprintf(runs, L"\n");
  std::fclose(runs);
  return 0;
}
