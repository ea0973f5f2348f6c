// Termination: the ways the process ends badly, and the report it leaves behind.
//
// Owns the run-time error (a code and the code address where it was raised), the report
// written to standard output through the report writer, the walk over the call frames
// that gives the report its trace, and the handler of the four fault signals. Every
// function here may run inside a signal handler or with the heap exhausted: none of
// them allocates, uses stdio or formats with the C library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace unclist {

// Codes raised outside the streams; the streams' own codes come from standard_streams.h.
inline constexpr std::uint16_t ErrorArithmeticFault = 200;
inline constexpr std::uint16_t ErrorOutOfMemory = 203;
inline constexpr std::uint16_t ErrorAccessFault = 216;

// The most frames the trace visits when standard output is a terminal, and otherwise.
inline constexpr std::size_t TerminalTraceFrames = 9;
inline constexpr std::size_t TraceFrames = 257;

// Remembers the entry point's own frame. main calls it first, before anything can fail;
// the trace walk never reads at or beyond this frame.
void RecordOutermostFrame(const void* frame) noexcept;

// Installs the fault handler for SIGFPE, SIGSEGV, SIGBUS and SIGILL, and changes no
// other disposition.
void InstallFaultHandler() noexcept;

// Ends the process: writes the report of the error with the given code, raised at site,
// and exits with the code's low 8 bits. site must be the return address of a call that
// is still on the stack, made by the function that holds the site (the raisers take it
// from __builtin_return_address in a callee that does not get inlined); the trace starts
// at that function's frame.
[[noreturn]] void HaltWithError(std::uint16_t code, const void* site) noexcept;

// The address right after the call of this function: a site that lies inside the caller
// even when the caller goes on to a call that never returns.
const void* CodeAddressHere() noexcept;

// "  0x" + 8 upper-case hex digits of the low 32 bits of address: the form of a trace line.
inline constexpr std::size_t TraceLineLength = 12;
void FormatTraceLine(std::uintptr_t address, char (&line)[TraceLineLength]) noexcept;

// Decimal digits of value, without sign or padding, at the end of digits; returns where
// they start.
inline constexpr std::size_t DecimalDigitsMax = 20;
char* FormatDecimal(std::uint64_t value, char (&digits)[DecimalDigitsMax]) noexcept;

// The frame walk. A frame is two machine words: the caller's frame, then the return
// address into the caller. Starting at first, it stores the return address of every
// frame it visits in addresses, innermost first and stripped of any authentication
// code, and returns how many frames it visited. It reads a frame only if it lies
// strictly below outermost and is word-aligned, and it moves only to a frame strictly
// above the current one, so every read stays inside the live stack, a broken or looping
// chain ends the walk, and the walk ends at the entry point's frame without reading it.
// At most max_frames frames are visited.
std::size_t WalkFrames(const std::uintptr_t* first, const std::uintptr_t* outermost,
                       std::uintptr_t* addresses, std::size_t max_frames) noexcept;

// Where the executable's code lies in memory, and how far the loader moved it from the
// addresses it has in the file. The report prints every address inside [Start, End) minus
// Bias, so that nm and addr2line take it as it stands and it is the same on every run;
// an address outside (the C library's signal-return code, say) is printed as it is.
struct CodeImage {
  std::uintptr_t Bias = 0;
  std::uintptr_t Start = 0;
  std::uintptr_t End = 0;  // Start == End: nothing is translated
};

// The image described by the ELF header at header, read from its program headers. It
// reads only the first 4096 bytes from header, which the mapping of the header's own
// segment always covers, and gives an empty image for headers it cannot use.
CodeImage ReadCodeImage(const void* header) noexcept;

// The image of this executable, from the header the linker places at __ehdr_start.
CodeImage ExecutableImage() noexcept;

// address as the report prints it: relative to the file when it lies in image.
std::uintptr_t ReportedAddress(std::uintptr_t address, const CodeImage& image) noexcept;

// A saved return address without the pointer authentication code that arm64 may keep in
// its high bits; unchanged elsewhere.
std::uintptr_t StripReturnAddress(std::uintptr_t address) noexcept;

// The frame of the function that made the call returning to site: the frame above the
// one whose return address is site, searched outward from start within the same bounds
// as the walk. Null when no such frame is found.
const std::uintptr_t* FrameHoldingSite(const std::uintptr_t* start, const std::uintptr_t* outermost,
                                       std::uintptr_t site) noexcept;

}  // namespace unclist
