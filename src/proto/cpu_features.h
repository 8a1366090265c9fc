#pragma once
// What the processor offers beyond the x86-64 baseline, asked once: the fast
// cipher paths are chosen at run time, since Windows builds run on any x86-64.

namespace korvel {

bool cpu_has_avx2();

// The widest vector registers, and with AVX-512 registers 16 to 31.
enum class VectorRegisters { Sse, Avx, Avx512 };
VectorRegisters cpu_vector_registers();
// AVX-512 with the 52-bit integer multiply-adds (IFMA).
bool cpu_has_avx512ifma();

}  // namespace korvel
