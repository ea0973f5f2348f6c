// Everything in this file may run in a signal handler, after a fault, or with the heap
// exhausted. It is careful to do only async-signal-safe things: no allocation, no stdio
// or iostreams, no formatting by the C library, no exit(). Numbers are formatted by hand
// into buffers on the stack and leave through write(2), by way of the report writer.
#include "runtime/termination.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string_view>

#include "runtime/exit_codes.h"
#include "runtime/line_writer.h"
#include "runtime/report_format.h"
#include "runtime/stack_trace.h"
#include "runtime/standard_streams.h"

namespace unclist {
namespace {

// The exit status of the error being reported, or -1. A report can block (on a full pipe,
// a stopped terminal), and a fault signal that arrives meanwhile must not start a second
// report or change the status: the first error is the one the process ends with.
volatile std::sig_atomic_t HaltStatus = -1;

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

[[gnu::noinline]] const void* CodeAddressHere() noexcept { return __builtin_return_address(0); }

void InstallFaultHandler() noexcept {
  struct sigaction action {};
  action.sa_handler = FaultHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (const int signal : {SIGFPE, SIGSEGV, SIGBUS, SIGILL}) {
    sigaction(signal, &action, nullptr);
  }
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

  if (StandardOutput.LineOpen || StandardOutput.InFlight) {
    // A record was cut between its pieces, or a piece of one was in write(2), where any
    // part of it may have gone out: the line is ended before the report begins (an empty
    // line, when the piece had gone out whole).
    WriteLine(ReportOutput, {});
  }
  char decimal[DecimalDigitsMax];
  const char* const codeStart = FormatDecimal(code, decimal);
  char siteLine[TraceLineLength];
  FormatTraceLine(ReportedAddress(siteAddress, image), siteLine);
  const std::string_view siteHex(siteLine + TracePrefixLength, Hex8Length);
  WriteLine(ReportOutput,
            {ReportLead,
             std::string_view(codeStart, static_cast<std::size_t>(decimal + DecimalDigitsMax - codeStart)),
             " at 0x", siteHex});
  WriteLine(ReportOutput, {std::string_view(siteLine, TraceLineLength)});

  std::uintptr_t addresses[TraceFrames];
  const std::size_t limit = IsTerminal(STDOUT_FILENO) ? TerminalTraceFrames : TraceFrames;
  const std::size_t frames = TraceFromSite(__builtin_frame_address(0), siteAddress, addresses, limit);
  for (std::size_t i = 0; i < frames; ++i) {
    if (addresses[i] != 0) {
      char line[TraceLineLength];
      FormatTraceLine(ReportedAddress(addresses[i], image), line);
      WriteLine(ReportOutput, {std::string_view(line, TraceLineLength)});
    }
  }
  WriteLine(ReportOutput, {});
  ::_exit(HaltStatus);
}

}  // namespace unclist
