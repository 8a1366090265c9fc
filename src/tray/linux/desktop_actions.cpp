#include "tray/linux/desktop_actions.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

#include "base/log.h"

extern char** environ;

namespace korvel {

void open_with_desktop(const std::string& target) {
  // The target is one argument of its own: no shell reads it.
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  // The child starts as a program started from a desktop would: every signal at its
  // default action (the receiver ignores SIGPIPE), none blocked, and no descriptor
  // but the standard three, even one that some library opened without close-on-exec.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t child = 0;
  const int e = ::posix_spawnp(&child, "xdg-open", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (e != 0) {
    log_line("Tray: can't open " + target + " (xdg-open: " + std::strerror(e) + " (" + std::to_string(e) + ")).");
    return;
  }
  // Collects the child when it ends, so that no zombie stays behind.
  std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
}

}  // namespace korvel
