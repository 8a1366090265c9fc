#pragma once
// Running a program elevated, through the consent prompt, and waiting for it.
#include <windows.h>

#include <optional>
#include <string>

namespace korvel {

// `exe` with `parameters` (none when null) run with the verb "runas"; waits
// for it without a time limit. Its exit status, or nothing when it didn't run
// (a declined prompt, a missing file).
std::optional<DWORD> run_elevated(const std::wstring& exe, const wchar_t* parameters, int show);

}  // namespace korvel
