#include "app/log_output.h"

#include <unistd.h>

namespace korvel {

void write_standard_output(std::string_view line) {
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n <= 0) return;  // closed or failing output: the line is dropped
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace korvel
