// Everything in this file may run in a signal handler, after a fault: no allocation, no
// calls into the C library, and every read of memory bounded as its header says.
#include "runtime/stack_trace.h"

#include <link.h>

#include "runtime/stack_trace_steps.h"

// The executable's own ELF header, placed by the linker at the start of the segment that
// maps it. Hidden, so that a position-independent executable reaches it relative to the
// code, without a relocation.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the linker's name
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace unclist {
namespace {

// The smallest page there is: the mapping of the header's segment covers at least this
// many bytes from the header on.
constexpr std::size_t HeaderPageSize = 4096;

// The entry point's frame; the walk reads only below it. Set once at start-up.
const std::uintptr_t* OutermostFrame = nullptr;

bool IsWordAligned(const std::uintptr_t* frame) noexcept {
  return reinterpret_cast<std::uintptr_t>(frame) % alignof(std::uintptr_t) == 0;
}

// A frame may be read when both of its words lie below the outermost frame.
bool IsReadableFrame(const std::uintptr_t* frame, const std::uintptr_t* outermost) noexcept {
  return frame != nullptr && IsWordAligned(frame) && frame < outermost && outermost - frame >= 2;
}

// The caller's frame, or null when it does not lie above frame: the chain ends or is broken.
__attribute__((no_sanitize("address"))) const std::uintptr_t* CallerFrame(
    const std::uintptr_t* frame) noexcept {
  // A frame's first word is its caller's frame address.
  const auto* caller =
      reinterpret_cast<const std::uintptr_t*>(frame[0]);  // NOLINT(performance-no-int-to-ptr)
  return caller > frame ? caller : nullptr;
}

}  // namespace

void RecordOutermostFrame(const void* frame) noexcept {
  OutermostFrame = static_cast<const std::uintptr_t*>(frame);
}

__attribute__((no_sanitize("address"))) std::size_t WalkFrames(const std::uintptr_t* first,
                                                               const std::uintptr_t* outermost,
                                                               std::uintptr_t* addresses,
                                                               std::size_t maxFrames) noexcept {
  std::size_t count = 0;
  const std::uintptr_t* frame = first;
  while (count < maxFrames && IsReadableFrame(frame, outermost)) {
    addresses[count] = StripReturnAddress(frame[1]);
    ++count;
    frame = CallerFrame(frame);
  }
  return count;
}

__attribute__((no_sanitize("address"))) const std::uintptr_t* FrameHoldingSite(
    const std::uintptr_t* start, const std::uintptr_t* outermost, std::uintptr_t site,
    std::size_t searchFrames) noexcept {
  const std::uintptr_t* frame = start;
  for (std::size_t depth = 0; depth < searchFrames && IsReadableFrame(frame, outermost); ++depth) {
    if (StripReturnAddress(frame[1]) == site) {
      return CallerFrame(frame);
    }
    frame = CallerFrame(frame);
  }
  return nullptr;
}

std::size_t TraceFromSite(const void* own, std::uintptr_t site, std::uintptr_t* addresses,
                          std::size_t maxFrames) noexcept {
  if (OutermostFrame == nullptr) {
    return 0;
  }
  const auto* const ownFrame = static_cast<const std::uintptr_t*>(own);
  // The frame returning to the site is searched for as deep as the longest trace goes.
  const std::uintptr_t* first = FrameHoldingSite(ownFrame, OutermostFrame, site, TraceFrames);
  if (first == nullptr && IsReadableFrame(ownFrame, OutermostFrame)) {
    first = CallerFrame(ownFrame);
  }
  return WalkFrames(first, OutermostFrame, addresses, maxFrames);
}

std::uintptr_t StripReturnAddress(std::uintptr_t address) noexcept {
#if defined(__aarch64__)
  // XPACLRI clears the authentication code of the address in the link register. It lies
  // in the hint space, so a processor without pointer authentication passes over it.
  register std::uintptr_t link asm("x30") = address;
  asm("hint 7" : "+r"(link));  // xpaclri
  return link;
#else
  return address;
#endif
}

CodeImage ReadCodeImage(const void* header) noexcept {
  const auto* const elf = static_cast<const ElfW(Ehdr)*>(header);
  const std::size_t headerCount = elf->e_phnum;
  if (elf->e_phentsize != sizeof(ElfW(Phdr)) || elf->e_phoff % alignof(ElfW(Phdr)) != 0 ||
      elf->e_phoff > HeaderPageSize || headerCount > (HeaderPageSize - elf->e_phoff) / sizeof(ElfW(Phdr))) {
    return {};
  }
  const auto base = reinterpret_cast<std::uintptr_t>(header);
  const auto* const programHeaders =
      reinterpret_cast<const ElfW(Phdr)*>(static_cast<const unsigned char*>(header) + elf->e_phoff);
  bool headerMapped = false;
  std::uintptr_t fileAddress = 0;  // the header's address in the file: that of its segment
  std::uintptr_t low = UINTPTR_MAX;
  std::uintptr_t high = 0;
  for (std::size_t i = 0; i < headerCount; ++i) {
    const ElfW(Phdr)& segment = programHeaders[i];
    if (segment.p_type != PT_LOAD) {
      continue;
    }
    if (segment.p_offset == 0) {
      headerMapped = true;
      fileAddress = segment.p_vaddr;
    }
    low = segment.p_vaddr < low ? segment.p_vaddr : low;
    high = segment.p_vaddr + segment.p_memsz > high ? segment.p_vaddr + segment.p_memsz : high;
  }
  if (!headerMapped || low >= high) {
    return {};
  }
  const std::uintptr_t bias = base - fileAddress;
  return {bias, low + bias, high + bias};
}

CodeImage ExecutableImage() noexcept { return ReadCodeImage(&__ehdr_start); }

std::uintptr_t ReportedAddress(std::uintptr_t address, const CodeImage& image) noexcept {
  return address >= image.Start && address < image.End ? address - image.Bias : address;
}

}  // namespace unclist
