// Standard streams: the line reader on descriptor 0, the two line writers on descriptor 1,
// and the pending failure code that every stream operation leaves behind.
//
// Owns every read(2) and write(2) of the program, the 256-byte blocks they move, and
// PendingIoError with IoCheck. Each operation makes its system calls and returns; it never
// ends the program and never reports anything. A failure leaves its code in
// PendingIoError, every operation does nothing while a code is pending, and only IoCheck,
// which the caller runs right after every operation, takes the code and ends the program
// with it. This is the unit's chief header: the reader is in line_reader.h, the writers
// in line_writer.h, and both come with it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace unclist {

inline constexpr std::size_t BlockSize = 256;

// The code of the stream failure waiting for IoCheck; 0 when there is none.
extern std::uint16_t PendingIoError;

// Binds the reader and both writers to their descriptors, empty, with no failure pending.
void PrepareStandardStreams() noexcept;

// The failure code for the system error number of a failed read.
std::uint16_t ErrnoToIoError(int error) noexcept;

// IoCheck's test, which the caller makes inline before it calls IoCheck: a failure is
// pending. So the common case costs no call.
inline bool IoFailed() noexcept { return PendingIoError != 0; }

// Returns at once when no failure is pending; otherwise clears PendingIoError and ends the
// program with its code, raised at the point in the caller right after this call. Not
// inlined, and not marked as never returning, so that the caller's code goes on after
// the call and that point lies inside the caller, in every build type.
void IoCheck() noexcept;

}  // namespace unclist

#include "runtime/line_reader.h"  // IWYU pragma: export
#include "runtime/line_writer.h"  // IWYU pragma: export
