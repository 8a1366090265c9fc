#pragma once
// The desktop entry that makes a Linux desktop start the receiver at sign-in
// (the XDG autostart folder), written and read without touching files.
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The Exec value that runs `program` with no arguments: the path in double
// quotes, with the entry format's escapes (a backslash before ", `, $ and \,
// then the string escapes, and % written as %%).
std::string autostart_exec(std::string_view program);

// The program's path from the link /proc/self/exe: once the file has been
// replaced (a package upgrade while the receiver runs) the link ends in
// " (deleted)", and the path without it is where the new copy lies.
std::string program_from_exe_link(std::string_view link);

// The whole entry for `program`.
std::string autostart_entry(std::string_view program);

// The program that an entry's Exec value starts (its first argument), undoing
// autostart_exec's escapes; nothing when the value can't be read.
std::optional<std::string> exec_program(std::string_view exec);

// Whether an entry starts `program` at sign-in: its [Desktop Entry] group is
// not hidden, not switched off for GNOME, and its Exec starts `program`.
bool autostart_entry_starts(std::string_view entry, std::string_view program);

}  // namespace korvel
