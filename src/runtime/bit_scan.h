// Bit scans for the SSE2 code of the reader and the entry line parser: the index of the
// lowest set bit of a mask that is not 0, as a std::size_t ready to move a pointer.
//
// On x86-64 the scan is written out, on the 32-bit register, whose result also clears
// the upper half: GCC sign-extends the int that std::countr_zero gives before it moves a
// pointer by it, an instruction more on paths that run for every line.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace unclist {

inline std::size_t LowestSetBit(unsigned mask) noexcept {
#if defined(__x86_64__)
  std::uint64_t index = 0;
  asm("bsfl %1, %k0" : "=r"(index) : "rm"(mask) : "cc");
  return index;
#else
  return static_cast<std::size_t>(std::countr_zero(mask));
#endif
}

}  // namespace unclist
