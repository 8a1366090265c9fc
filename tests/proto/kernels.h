#pragma once
// Tests that run once for every ChaCha20 or Poly1305 kernel this processor has.
#include <gtest/gtest.h>

#include <string>

#include "proto/chacha20.h"
#include "proto/poly1305.h"

namespace korvel::test {

class EveryChaChaKernel : public ::testing::TestWithParam<ChaChaKernel> {};

inline auto chacha_kernels() { return ::testing::ValuesIn(chacha20_kernels()); }

inline std::string kernel_name(const ::testing::TestParamInfo<ChaChaKernel>& info) {
  switch (info.param) {
    case ChaChaKernel::Portable: return "Portable";
    case ChaChaKernel::Sse2: return "Sse2";
    case ChaChaKernel::Avx2: return "Avx2";
    case ChaChaKernel::Avx512: return "Avx512";
    case ChaChaKernel::Fastest: break;
  }
  return "Fastest";
}

class EveryPoly1305Kernel : public ::testing::TestWithParam<Poly1305Kernel> {};

// Fastest too: it mixes the kernels by length, so a message split in pieces
// can go through both.
inline auto poly1305_kernels() {
  auto kernels = korvel::poly1305_kernels();
  kernels.push_back(Poly1305Kernel::Fastest);
  return ::testing::ValuesIn(kernels);
}

inline std::string poly1305_kernel_name(const ::testing::TestParamInfo<Poly1305Kernel>& info) {
  switch (info.param) {
    case Poly1305Kernel::Scalar: return "Scalar";
    case Poly1305Kernel::Avx2: return "Avx2";
    case Poly1305Kernel::Avx512Ifma: return "Avx512Ifma";
    case Poly1305Kernel::Fastest: break;
  }
  return "Fastest";
}

}  // namespace korvel::test
