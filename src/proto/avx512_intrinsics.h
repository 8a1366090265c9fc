#pragma once
// <immintrin.h> for the AVX-512 kernels. GCC 12's AVX-512 header fills unused
// operands with a self-initialised value and then warns about it where its
// functions are inlined; the warning is about the header only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
