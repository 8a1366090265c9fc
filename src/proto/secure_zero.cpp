#include "proto/secure_zero.h"

#include <cstring>

namespace korvel {

void secure_zero(void* data, size_t size) {
  std::memset(data, 0, size);
  // The barrier tells the compiler the zeroed memory may be read afterwards, so
  // the memset is not dropped as a dead store.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace korvel
