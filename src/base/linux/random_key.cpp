/*
 * Fills a 32-byte session key from getrandom. It loops because a call can return fewer bytes or be
 * interrupted, and any other error returns its strerror text and code.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "base/process.h"

namespace korvel {

std::variant<std::array<uint8_t, 32>, RandomFailure> random_session_key() {
  std::array<uint8_t, 32> key{};
  size_t filled = 0;
  while (filled < key.size()) {
    const ssize_t n = ::getrandom(key.data() + filled, key.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      return RandomFailure{std::string(std::strerror(code)) + " (" + std::to_string(code) + ")"};
    }
    filled += static_cast<size_t>(n);
  }
  return key;
}

}  // namespace korvel
