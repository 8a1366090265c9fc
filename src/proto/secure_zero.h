#pragma once
// Overwrites secrets with zeros in a way the optimiser may not drop as a dead store.
#include <cstddef>

namespace korvel {

void secure_zero(void* data, size_t size);

}  // namespace korvel
