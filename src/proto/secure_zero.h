#pragma once
// Overwrites secrets with zeros in a way the optimiser may not drop as a dead
// store: in memory, and in the vector registers a kernel used.
#include <cstddef>
#include <cstring>

#include "proto/cpu_features.h"

namespace korvel {

// Inline, so that wiping a few words of a state is a few stores, not a call.
inline void secure_zero(void* data, size_t size) {
  std::memset(data, 0, size);
  // The barrier tells the compiler the zeroed memory may be read afterwards, so
  // the memset is not dropped as a dead store.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

// The clobbers tell the compiler these registers change, so that it keeps
// nothing in them across the wipe, and on Windows, where xmm6 to xmm15 belong
// to the caller, saves and restores the caller's values around the function.
#define KORVEL_VECTOR_CLOBBERS                                                                                     \
  "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", \
      "xmm14", "xmm15"

// Zeros zmm16 to zmm31, then all of registers 0 to 15.
#define KORVEL_ZERO_ALL_32                                                                                          \
  "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\tvpxord %%zmm18, %%zmm18, %%zmm18\n\t"     \
  "vpxord %%zmm19, %%zmm19, %%zmm19\n\tvpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"     \
  "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\tvpxord %%zmm24, %%zmm24, %%zmm24\n\t"     \
  "vpxord %%zmm25, %%zmm25, %%zmm25\n\tvpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"     \
  "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\tvpxord %%zmm30, %%zmm30, %%zmm30\n\t"     \
  "vpxord %%zmm31, %%zmm31, %%zmm31\n\tvzeroall"

// Always inlined: a wipe in a function of its own would, on Windows, put the
// kernel's values back into xmm6 to xmm15 on its return.
#define KORVEL_WIPE inline __attribute__((always_inline))

// Every vector register the processor has. A kernel's own instructions are not
// all that runs: the C library's memcpy, which kernels call, uses
// registers 16 to 31 on AVX-512 processors. The compiler allocates those only
// in code built for AVX-512, and no calling convention keeps them across
// calls, so they need no clobbers here.
KORVEL_WIPE void wipe_vector_registers() {
#if defined(__x86_64__)
  switch (cpu_vector_registers()) {
    case VectorRegisters::Avx512:
      __asm__ __volatile__(KORVEL_ZERO_ALL_32 ::: KORVEL_VECTOR_CLOBBERS);
      break;
    case VectorRegisters::Avx: __asm__ __volatile__("vzeroall" ::: KORVEL_VECTOR_CLOBBERS); break;
    case VectorRegisters::Sse:
      __asm__ __volatile__(
          "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
          "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
          "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
          "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15" ::
              : KORVEL_VECTOR_CLOBBERS);
      break;
  }
#endif
}

#if defined(__x86_64__)
// The same within code built for AVX-512, where the compiler may hold values
// in registers 16 to 31 too (vzeroall does not reach them).
__attribute__((target("avx512f"))) KORVEL_WIPE void wipe_avx512_registers() {
  __asm__ __volatile__(
      KORVEL_ZERO_ALL_32 ::
          : KORVEL_VECTOR_CLOBBERS, "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24",
            "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}
#endif
#undef KORVEL_VECTOR_CLOBBERS
#undef KORVEL_WIPE
#undef KORVEL_ZERO_ALL_32

}  // namespace korvel
