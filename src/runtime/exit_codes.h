// Exit codes: every status the program ends with other than 0, in one table.
//
// A run-time error's code is its exit status. The read codes are what a failed read(2)
// gives (ErrnoToIoError); a failed write always gives ErrorIoFailed; the rest are raised
// by the fault handler and the string storage.
#pragma once

#include <cstdint>

namespace unclist {

inline constexpr std::uint16_t ErrorFileNotFound = 2;       // ENOENT
inline constexpr std::uint16_t ErrorPathTooLong = 3;        // ENAMETOOLONG
inline constexpr std::uint16_t ErrorTooManyOpenFiles = 4;   // ENFILE, EMFILE
inline constexpr std::uint16_t ErrorAccessDenied = 5;       // EACCES, EEXIST, EISDIR, EROFS, ENOTEMPTY
inline constexpr std::uint16_t ErrorInvalidHandle = 6;      // EBADF: descriptor 0 not open for reading
inline constexpr std::uint16_t ErrorIoFailed = 101;         // every failed write; a read's EIO,
                                                            // EAGAIN, ENOSPC, EPIPE
inline constexpr std::uint16_t ErrorArithmeticFault = 200;  // SIGFPE
inline constexpr std::uint16_t ErrorOutOfMemory = 203;      // no storage for a string
inline constexpr std::uint16_t ErrorAccessFault = 216;      // SIGSEGV, SIGBUS, SIGILL
inline constexpr std::uint16_t ErrorBadBuffer = 217;        // a read's ENOMEM, EFAULT
inline constexpr std::uint16_t ErrorInvalidArgument = 218;  // a read's EINVAL

}  // namespace unclist
