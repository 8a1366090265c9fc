#pragma once
// Tests that run once for every ChaCha20 kernel this processor has.
#include <gtest/gtest.h>

#include <string>

#include "proto/chacha20.h"

namespace korvel::test {

class EveryChaChaKernel : public ::testing::TestWithParam<ChaChaKernel> {};

inline auto chacha_kernels() { return ::testing::ValuesIn(chacha20_kernels()); }

inline std::string kernel_name(const ::testing::TestParamInfo<ChaChaKernel>& info) {
  switch (info.param) {
    case ChaChaKernel::Portable: return "Portable";
    case ChaChaKernel::Sse2: return "Sse2";
    case ChaChaKernel::Avx2: return "Avx2";
    case ChaChaKernel::Fastest: break;
  }
  return "Fastest";
}

}  // namespace korvel::test
