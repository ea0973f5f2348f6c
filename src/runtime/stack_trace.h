// Stack trace: the bounded walk over the call frames, and where the program's code lies.
//
// Owns the outermost frame recorded at start-up, the frame walk that gives a run-time
// error report its trace, the removal of pointer authentication codes from saved return
// addresses, and the reading of the executable's ELF header that turns load addresses
// into the addresses of the file. Everything here may run inside a signal handler: it
// reads memory only within the bounds it states, allocates nothing and calls nothing.
// The steps over memory a caller gives, for their tests, are in stack_trace_steps.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace unclist {

// The most frames the trace visits when standard output is a terminal, and otherwise.
inline constexpr std::size_t TerminalTraceFrames = 9;
inline constexpr std::size_t TraceFrames = 257;

// Remembers the entry point's own frame. main calls it first, before anything can fail;
// the walk never reads at or beyond this frame.
void RecordOutermostFrame(const void* frame) noexcept;

// The trace of an error raised at site, walked from own, the frame of the function that
// reports it: from the frame of the function holding site out to the entry point's. A
// raiser that passes its own return address leaves a frame returning to site on the
// stack; otherwise site lies in the caller of own. Gives 0 frames before start-up has
// recorded the outermost frame.
std::size_t TraceFromSite(const void* own, std::uintptr_t site, std::uintptr_t* addresses,
                          std::size_t maxFrames) noexcept;

// A saved return address without the pointer authentication code that arm64 may keep in
// its high bits; unchanged elsewhere.
std::uintptr_t StripReturnAddress(std::uintptr_t address) noexcept;

// Where the executable's code lies in memory, and how far the loader moved it from the
// addresses it has in the file. The report prints every address inside [Start, End) minus
// Bias, so that nm and addr2line take it as it stands and it is the same on every run;
// an address outside (the C library's signal-return code, say) is printed as it is.
struct CodeImage {
  std::uintptr_t Bias = 0;
  std::uintptr_t Start = 0;
  std::uintptr_t End = 0;  // Start == End: nothing is translated
};

// The image of this executable, from the header the linker places at __ehdr_start.
CodeImage ExecutableImage() noexcept;

// address as the report prints it: relative to the file when it lies in image.
std::uintptr_t ReportedAddress(std::uintptr_t address, const CodeImage& image) noexcept;

}  // namespace unclist
