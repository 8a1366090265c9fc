#include "proto/secure_zero.h"

#include <cstdint>

namespace korvel {

void secure_zero(void* data, size_t size) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) p[i] = 0;
  // The barrier tells the compiler the zeroed memory may be read afterwards.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace korvel
