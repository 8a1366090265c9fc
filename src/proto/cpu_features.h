#pragma once
// What the processor offers beyond the x86-64 baseline, asked once: the fast
// cipher paths are chosen at run time, since Windows builds run on any x86-64.

namespace korvel {

bool cpu_has_avx2();
// AVX-512 with the 52-bit integer multiply-adds (IFMA).
bool cpu_has_avx512ifma();

}  // namespace korvel
