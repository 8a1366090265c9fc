/*
 * Writes text to standard output or standard error through write_all. It retries interrupted
 * writes and carries on after partial ones until every byte is out or the descriptor fails.
 */
#include "base/log_output.h"

#include <unistd.h>

#include <cerrno>

namespace korvel {
namespace {

void write_all(int fd, std::string_view text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 also stops the loop, which would otherwise spin.
    if (n <= 0) return;  // closed or failing output: the rest is dropped
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

void write_standard_output(std::string_view line) { write_all(STDOUT_FILENO, line); }

void write_standard_error(std::string_view text) { write_all(STDERR_FILENO, text); }

}  // namespace korvel
