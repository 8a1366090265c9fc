#include "base/log_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/linux/instance_lock.h"
#include "base/linux/xdg.h"
#include "base/log_path.h"

namespace korvel {
namespace {

// A terminal, or a pipe that some program reads (a pager, `tee`, a supervisor):
// the log stays there. Anything else (nothing, /dev/null, a session's shared
// error file, the journal's socket) means nobody reads it: the file is used.
bool output_has_a_reader() {
  if (::isatty(STDOUT_FILENO)) return true;
  struct stat info {};
  return ::fstat(STDOUT_FILENO, &info) == 0 && S_ISFIFO(info.st_mode);
}

// Points both standard descriptors at `fd`, which may itself be one of them
// when the process was started with them closed.
void point_standard_output_at(int fd) {
  if (fd != STDOUT_FILENO) ::dup2(fd, STDOUT_FILENO);
  if (fd != STDERR_FILENO) ::dup2(fd, STDERR_FILENO);
  if (fd != STDOUT_FILENO && fd != STDERR_FILENO) ::close(fd);
}

}  // namespace

void setup_log_output(bool background) {
  if (!background && output_has_a_reader()) return;
  const std::string path = log_path();
  make_folders(parent_folder(path));
  // Appending keeps each line whole when a second copy writes "already running"
  // beside a running receiver, whose file is then not emptied under it.
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (receiver_running() ? 0 : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return;  // standard output stays as it was
  point_standard_output_at(fd);
}

std::string log_path() { return korvel_state_folder() + "/korvel.log"; }

bool is_packaged() { return false; }

}  // namespace korvel
