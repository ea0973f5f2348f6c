// Termination: the ways the process ends badly, and the report it leaves behind.
//
// Owns the run-time error (a code and the code address where it was raised), the report
// written to standard output through the report writer, and the handler of the four
// fault signals. The trace of the report comes from stack_trace.h, the codes from
// exit_codes.h. Every function here may run inside a signal handler or with the heap
// exhausted: none of them allocates, uses stdio or formats with the C library.
#pragma once

#include <cstdint>

namespace unclist {

// Installs the fault handler for SIGFPE, SIGSEGV, SIGBUS and SIGILL, and changes no
// other disposition.
void InstallFaultHandler() noexcept;

// Ends the process: writes the report of the error with the given code, raised at site,
// and exits with the code's low 8 bits. site must be the return address of a call that
// is still on the stack, made by the function that holds the site (the raisers take it
// from __builtin_return_address in a callee that does not get inlined); the trace starts
// at that function's frame. When a record on standard output was cut between its pieces,
// or a piece of one was being written, the report starts with a line end, so that its
// first line begins a line.
[[noreturn]] void HaltWithError(std::uint16_t code, const void* site) noexcept;

// The address right after the call of this function: a site that lies inside the caller
// even when the caller goes on to a call that never returns.
const void* CodeAddressHere() noexcept;

}  // namespace unclist
