// The streams' two system calls, read(2) and write(2), part of the standard streams unit.
//
// Owns how they are made. On Linux for x86-64 and AArch64 the architecture's system-call
// instruction is written inline: the loop pays no wrapper and no call, and keeps its
// registers across the instruction, which clobbers two of them, where a call into the C
// library clobbers every vector register. Elsewhere, and in the build of the runtime for
// the unit tests (UNCLIST_SYSTEM_CALLS_THROUGH_LIBC, so that a test can script what
// write(2) gives), they go through the C library. Either way a call gives what the kernel
// gives: the bytes moved, or minus the error number; errno is neither read nor set.
//
// Signal-safe: both are plain system calls.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace unclist {

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__)) && \
    !defined(UNCLIST_SYSTEM_CALLS_THROUGH_LIBC)

// The system call numbered number, with three arguments. The kernel may read or write the
// memory that they point to, so the compiler keeps no value of memory across it.
inline long SystemCall3(long number, long first, long second, long third) noexcept {
#if defined(__x86_64__)
  long result = number;
  asm volatile("syscall" : "+a"(result) : "D"(first), "S"(second), "d"(third) : "rcx", "r11", "memory");
  return result;
#else
  register long x8 asm("x8") = number;
  register long x0 asm("x0") = first;
  register long x1 asm("x1") = second;
  register long x2 asm("x2") = third;
  asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2) : "memory");
  return x0;
#endif
}

inline long SystemRead(int descriptor, char* bytes, std::size_t count) noexcept {
  return SystemCall3(SYS_read, descriptor, reinterpret_cast<long>(bytes), static_cast<long>(count));
}

inline long SystemWrite(int descriptor, const char* bytes, std::size_t count) noexcept {
  return SystemCall3(SYS_write, descriptor, reinterpret_cast<long>(bytes), static_cast<long>(count));
}

#else

inline long SystemRead(int descriptor, char* bytes, std::size_t count) noexcept {
  const ssize_t result = ::read(descriptor, bytes, count);
  return result >= 0 ? static_cast<long>(result) : -errno;
}

inline long SystemWrite(int descriptor, const char* bytes, std::size_t count) noexcept {
  const ssize_t result = ::write(descriptor, bytes, count);
  return result >= 0 ? static_cast<long>(result) : -errno;
}

#endif

}  // namespace unclist
