#pragma once
// Runs a release function when the process ends by exit, by a fatal stop
// (std::terminate) or by a signal whose default action ends it (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, and the crash signals SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL):
// keys that an X server keeps pressed for a client would otherwise stay down after
// it is gone.
namespace korvel {

// Once per process; the function must be safe to call from any thread, more than once.
void release_at_exit(void (*release)());

// Runs the release function now, if one was given (for exits that skip the above).
void release_now();

}  // namespace korvel
