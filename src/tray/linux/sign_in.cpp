/*
 * Switches starting at sign-in on and off through an autostart desktop entry under config_home,
 * written for the running program's own path. A first launch is recorded as an empty marker file
 * in the state folder. Both files go through replace_file, so a reader sees either the old file or
 * the whole new one.
 */
#include "tray/linux/sign_in.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "base/linux/xdg.h"
#include "tray/autostart_entry.h"

namespace korvel {
namespace {

std::optional<std::string> own_program() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // A result that fills the whole buffer may be a path cut short, so it is refused along with
  // errors and empty results.
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return std::nullopt;
  path.resize(static_cast<size_t>(n));
  return program_from_exe_link(path);
}

std::string marker_path() { return korvel_state_folder() + "/launched"; }

// Writes the whole file beside its place, then renames it there, so that a
// desktop reading the folder never sees half an entry.
bool replace_file(const std::string& path, const std::string& content) {
  const std::string temporary = path + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  const bool closed = ::close(fd) == 0;
  if (written && closed && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  std::remove(temporary.c_str());
  return false;
}

}  // namespace

std::string autostart_path() { return config_home() + "/autostart/korvel.desktop"; }

bool is_start_at_sign_in() {
  const auto program = own_program();
  if (!program) return false;
  // Close-on-exec like every descriptor of the receiver's (std::ifstream can't say so).
  const int fd = ::open(autostart_path().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string entry;
  char chunk[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) entry.append(chunk, static_cast<size_t>(n));
  ::close(fd);
  // n is 0 only when reading reached the end; a read error leaves it at -1, and the entry then
  // counts as absent.
  return n == 0 && autostart_entry_starts(entry, *program);
}

void set_start_at_sign_in(bool on) {
  if (!on) {
    // Turning it off removes the entry; the result is not checked, so a missing file changes
    // nothing.
    std::remove(autostart_path().c_str());
    return;
  }
  const auto program = own_program();
  if (!program) return;
  make_folders(config_home() + "/autostart");
  replace_file(autostart_path(), autostart_entry(*program));
}

// Any failure of access, not only a missing file, counts as a first launch.
bool first_launch() { return ::access(marker_path().c_str(), F_OK) != 0; }

void mark_launched() {
  make_folders(korvel_state_folder());
  replace_file(marker_path(), "");
}

}  // namespace korvel
