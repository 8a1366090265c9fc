#pragma once
// Runs release functions when the process ends by exit, by a fatal stop
// (std::terminate) or by a signal whose default action ends it (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, and the crash signals SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL):
// keys that an X server keeps pressed for a client would otherwise stay down after
// it is gone, and a drawing that a desktop shell shows for the receiver would stay.
namespace korvel {

// Each function once per process (at most four); each must be safe to call from any
// thread, more than once. They run in the order given.
void release_at_exit(void (*release)());

// Runs the release functions now, if any were given (for exits that skip the above).
void release_now();

}  // namespace korvel
