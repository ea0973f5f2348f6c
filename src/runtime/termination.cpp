// Everything in this file may run in a signal handler, after a fault, or with the heap
// exhausted. It is careful to do only async-signal-safe things: no allocation, no stdio
// or iostreams, no formatting by the C library, no exit(). Numbers are formatted by hand
// into buffers on the stack and leave through write(2), by way of the report writer.
#include "runtime/termination.h"

#include <link.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string_view>

#include "runtime/standard_streams.h"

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

// The exit status of the error being reported, or -1. A report can block (on a full pipe,
// a stopped terminal), and a fault signal that arrives meanwhile must not start a second
// report or change the status: the first error is the one the process ends with.
volatile std::sig_atomic_t HaltStatus = -1;

constexpr char HexDigits[] = "0123456789ABCDEF";
constexpr std::size_t Hex8Length = 8;

// Hex8: the low 32 bits of address as 8 upper-case hex digits.
void FormatHex8(std::uintptr_t address, char* digits) noexcept {
  for (std::size_t i = Hex8Length; i > 0; --i) {
    digits[i - 1] = HexDigits[address & 0xFU];
    address >>= 4U;
  }
}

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

bool IsTerminal(int descriptor) noexcept {
  termios attributes{};
  return ::ioctl(descriptor, TCGETS, &attributes) == 0;
}

// Terminates whatever the fault interrupted. Never returns; the signal that invoked it
// stays blocked until the process ends, so a second fault cannot re-enter it.
void FaultHandler(int signal) {
  const std::uint16_t code = signal == SIGFPE ? ErrorArithmeticFault : ErrorAccessFault;
  HaltWithError(code, CodeAddressHere());
}

}  // namespace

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

[[gnu::noinline]] const void* CodeAddressHere() noexcept { return __builtin_return_address(0); }

void RecordOutermostFrame(const void* frame) noexcept {
  OutermostFrame = static_cast<const std::uintptr_t*>(frame);
}

void InstallFaultHandler() noexcept {
  struct sigaction action {};
  action.sa_handler = FaultHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (const int signal : {SIGFPE, SIGSEGV, SIGBUS, SIGILL}) {
    sigaction(signal, &action, nullptr);
  }
}

void FormatTraceLine(std::uintptr_t address, char (&line)[TraceLineLength]) noexcept {
  line[0] = ' ';
  line[1] = ' ';
  line[2] = '0';
  line[3] = 'x';
  FormatHex8(address, line + 4);
}

char* FormatDecimal(std::uint64_t value, char (&digits)[DecimalDigitsMax]) noexcept {
  char* start = digits + DecimalDigitsMax;
  do {
    *--start = static_cast<char>('0' + value % 10U);
    value /= 10U;
  } while (value != 0);
  return start;
}

__attribute__((no_sanitize("address"))) std::size_t WalkFrames(const std::uintptr_t* first,
                                                               const std::uintptr_t* outermost,
                                                               std::uintptr_t* addresses,
                                                               std::size_t max_frames) noexcept {
  std::size_t count = 0;
  const std::uintptr_t* frame = first;
  while (count < max_frames && IsReadableFrame(frame, outermost)) {
    addresses[count] = StripReturnAddress(frame[1]);
    ++count;
    frame = CallerFrame(frame);
  }
  return count;
}

__attribute__((no_sanitize("address"))) const std::uintptr_t* FrameHoldingSite(
    const std::uintptr_t* start, const std::uintptr_t* outermost, std::uintptr_t site) noexcept {
  const std::uintptr_t* frame = start;
  for (std::size_t depth = 0; depth < TraceFrames && IsReadableFrame(frame, outermost); ++depth) {
    if (StripReturnAddress(frame[1]) == site) {
      return CallerFrame(frame);
    }
    frame = CallerFrame(frame);
  }
  return nullptr;
}

[[noreturn]] void HaltWithError(std::uint16_t code, const void* site) noexcept {
  if (HaltStatus >= 0) {
    ::_exit(HaltStatus);
  }
  HaltStatus = static_cast<std::sig_atomic_t>(code & 0xFFU);
  // A failure the interrupted code had not yet checked is superseded by this error; the
  // report's own writes start with nothing pending.
  PendingIoError = 0;
  const auto siteAddress = StripReturnAddress(reinterpret_cast<std::uintptr_t>(site));
  const CodeImage image = ExecutableImage();

  char decimal[DecimalDigitsMax];
  const char* const codeStart = FormatDecimal(code, decimal);
  char siteLine[TraceLineLength];
  FormatTraceLine(ReportedAddress(siteAddress, image), siteLine);
  const std::string_view siteHex(siteLine + 4, Hex8Length);
  WriteLine(ReportOutput,
            {"Runtime error ",
             std::string_view(codeStart, static_cast<std::size_t>(decimal + DecimalDigitsMax - codeStart)),
             " at 0x", siteHex});
  WriteLine(ReportOutput, {std::string_view(siteLine, TraceLineLength)});

  if (OutermostFrame != nullptr) {
    // The trace starts at the function holding the site. A raiser that passes its own
    // return address (IoCheck) leaves a frame returning to the site on the stack;
    // otherwise the site lies in the function that called this one.
    const auto* own = static_cast<const std::uintptr_t*>(__builtin_frame_address(0));
    const std::uintptr_t* first = FrameHoldingSite(own, OutermostFrame, siteAddress);
    if (first == nullptr && IsReadableFrame(own, OutermostFrame)) {
      first = CallerFrame(own);
    }
    std::uintptr_t addresses[TraceFrames];
    const std::size_t limit = IsTerminal(STDOUT_FILENO) ? TerminalTraceFrames : TraceFrames;
    const std::size_t frames = WalkFrames(first, OutermostFrame, addresses, limit);
    for (std::size_t i = 0; i < frames; ++i) {
      if (addresses[i] != 0) {
        char line[TraceLineLength];
        FormatTraceLine(ReportedAddress(addresses[i], image), line);
        WriteLine(ReportOutput, {std::string_view(line, TraceLineLength)});
      }
    }
  }
  WriteLine(ReportOutput, {});
  ::_exit(HaltStatus);
}

}  // namespace unclist
