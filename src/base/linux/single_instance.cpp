// The single-instance marker on Linux: an exclusive lock on a file in a folder
// that only the user owns, held for the life of the process.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/linux/instance_lock.h"
#include "base/linux/xdg.h"
#include "base/log_path.h"
#include "base/process.h"

namespace korvel {
namespace {

int lock_file = -1;  // set once by start-up

bool owned_by_user(const struct stat& info) { return info.st_uid == ::geteuid(); }

// The runtime folder is the user's own by definition; one set to somebody else's
// folder is passed over rather than trusted.
bool usable_runtime_folder(const char* folder) {
  struct stat info {};
  return folder != nullptr && *folder != '\0' && ::stat(folder, &info) == 0 && S_ISDIR(info.st_mode) &&
         owned_by_user(info);
}

// The marker itself, never through a link, and only a plain file of the user's:
// a file that someone else made can't stand for a running receiver.
int open_marker(int flags) {
  const int fd = ::open(instance_lock_path().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !owned_by_user(info)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string instance_lock_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (usable_runtime_folder(runtime)) return std::string(runtime) + "/korvel.lock";
  return korvel_state_folder() + "/korvel.lock";
}

bool receiver_running() {
  const int fd = open_marker(O_RDONLY);
  if (fd < 0) return false;  // no marker: nobody has run here yet
  // A shared lock is refused only while a receiver holds the exclusive one.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

InstanceGuard take_single_instance() {
  const std::string path = instance_lock_path();
  make_folders(parent_folder(path));
  const int fd = open_marker(O_RDWR | O_CREAT);
  if (fd < 0) return InstanceGuard::Unavailable;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held ? InstanceGuard::AlreadyRunning : InstanceGuard::Unavailable;
  }
  lock_file = fd;
  return InstanceGuard::Taken;
}

void release_single_instance() {
  if (lock_file >= 0) ::close(lock_file);
  lock_file = -1;
}

}  // namespace korvel
