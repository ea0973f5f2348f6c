// The steps of the stack trace over memory the caller gives, apart from stack_trace.h so
// that their tests can run them on synthetic frames and ELF headers. Signal-safe, as
// everything in the unit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/stack_trace.h"

namespace unclist {

// The frame walk. A frame is two machine words: the caller's frame, then the return
// address into the caller. Starting at first, it stores the return address of every
// frame it visits in addresses, innermost first and stripped of any authentication
// code, and returns how many frames it visited. It reads a frame only if it lies
// strictly below outermost and is word-aligned, and it moves only to a frame strictly
// above the current one, so every read stays inside the live stack, a broken or looping
// chain ends the walk, and the walk ends at the entry point's frame without reading it.
// At most maxFrames frames are visited.
std::size_t WalkFrames(const std::uintptr_t* first, const std::uintptr_t* outermost,
                       std::uintptr_t* addresses, std::size_t maxFrames) noexcept;

// The frame of the function that made the call returning to site: the frame above the
// one whose return address is site, searched outward from start within the same bounds
// as the walk, at most searchFrames deep. Null when no such frame is found.
const std::uintptr_t* FrameHoldingSite(const std::uintptr_t* start, const std::uintptr_t* outermost,
                                       std::uintptr_t site, std::size_t searchFrames) noexcept;

// The image described by the ELF header at header, read from its program headers. It
// reads only the first 4096 bytes from header, which the mapping of the header's own
// segment always covers, and gives an empty image for headers it cannot use.
CodeImage ReadCodeImage(const void* header) noexcept;

}  // namespace unclist
