#pragma once
// The platform entry points that main.cpp calls; each returns the exit status.

namespace korvel {

#ifdef _WIN32
int windows_entry();
#else
int linux_entry(int argc, char** argv);
#endif

}  // namespace korvel
