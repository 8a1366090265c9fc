// The single-instance marker on Linux: an exclusive lock on a file in the user's
// runtime folder, held for the life of the process.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/linux/instance_lock.h"
#include "base/process.h"

namespace korvel {
namespace {

int lock_file = -1;  // set once by start-up

}  // namespace

std::string instance_lock_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/korvel.lock";
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) folder = "/tmp";
  // The temporary folder is shared by every user: one marker per user.
  return (folder / ("korvel-" + std::to_string(::getuid()) + ".lock")).string();
}

bool receiver_running() {
  const int fd = ::open(instance_lock_path().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;  // no marker: nobody has run here yet
  // A shared lock is refused only while a receiver holds the exclusive one.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

InstanceGuard take_single_instance() {
  const int fd = ::open(instance_lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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
