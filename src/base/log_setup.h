#pragma once
// Where the log goes: the starting program's console, or a log file.
#include <string>

namespace korvel {

// Points standard output and standard error at the parent console (unless
// `background`) or at the log file; called once, right after the options.
// On Linux the log is standard output as it is, and this does nothing.
void setup_log_output(bool background);

// The log file's full path in UTF-8 ("" on Linux, where there is no log file).
std::string log_path();

// Whether the process runs with a Windows package identity; computed once.
bool is_packaged();

}  // namespace korvel
