// The program's entry point: the platform reads its command line, then start-up runs.
#include "app/entry.h"

#ifdef _WIN32
int wmain(int, wchar_t**) { return korvel::windows_entry(); }
#else
int main(int argc, char** argv) { return korvel::linux_entry(argc, argv); }
#endif
