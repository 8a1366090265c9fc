#pragma once
// Where the log goes: the starting program's console (Linux: a terminal or a
// pipe), or a log file.
#include <string>

namespace korvel {

// Points standard output and standard error at the parent console (unless
// `background`) or at the log file; called once, right after the options.
// Linux: the file $XDG_STATE_HOME/korvel/korvel.log unless standard output is
// a terminal or a pipe and not `background`. Either way the file is emptied
// only when no receiver runs.
void setup_log_output(bool background);

// The log file's full path in UTF-8.
std::string log_path();

// Whether the process runs with a Windows package identity; computed once.
bool is_packaged();

}  // namespace korvel
