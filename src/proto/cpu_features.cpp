/*
 * Reports which vector instruction sets the processor offers. Each query asks the x86-64 processor
 * once through the compiler's CPU builtins and keeps the answer in a function-local static, so
 * later calls only read it; other architectures get false or Sse.
 */
#include "proto/cpu_features.h"

namespace korvel {

bool cpu_has_avx2() {
#if defined(__x86_64__)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

VectorRegisters cpu_vector_registers() {
#if defined(__x86_64__)
  static const VectorRegisters registers = [] {
    __builtin_cpu_init();
    // AVX-512F is tested first so the widest register set wins over plain AVX.
    if (__builtin_cpu_supports("avx512f")) return VectorRegisters::Avx512;
    return __builtin_cpu_supports("avx") ? VectorRegisters::Avx : VectorRegisters::Sse;
  }();
  return registers;
#else
  return VectorRegisters::Sse;
#endif
}

bool cpu_has_avx512ifma() {
#if defined(__x86_64__)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512ifma") != 0;
  }();
  return has;
#else
  return false;
#endif
}

}  // namespace korvel
