/*
 * Fills a session key from getrandom, looping because a call may return fewer bytes than asked or
 * be interrupted. Any other error becomes a RandomFailure with the errno text and number.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "app/process.h"

namespace korvel {

std::variant<SessionKey, RandomFailure> random_session_key() {
  SessionKey key{};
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
