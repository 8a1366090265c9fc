#pragma once
// Overwrites secrets with zeros in a way the optimiser may not drop as a dead store.
#include <cstddef>
#include <cstring>

namespace korvel {

// Inline, so that wiping a few words of a state is a few stores, not a call.
inline void secure_zero(void* data, size_t size) {
  std::memset(data, 0, size);
  // The barrier tells the compiler the zeroed memory may be read afterwards, so
  // the memset is not dropped as a dead store.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace korvel
