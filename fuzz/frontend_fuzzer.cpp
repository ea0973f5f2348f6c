// libFuzzer target: the front end (the line splitter, the client line classifier and the
// listing check) on arbitrary client output pushed in chunks of sizes the fuzzer chooses,
// held against what its headers promise. The input's first bytes choose the root and the
// chunk sizes (see DecodeFrontendInput), the rest is the client's output. A broken
// promise is reported and aborts, which libFuzzer treats like a crash and keeps the input.
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frontend_harness.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // The harness puts a memory file in standard error's place while the front end runs, to
  // read its messages; the sanitizers' reports go to the real one, whenever they come.
  static const int reports = ::dup(STDERR_FILENO);
  // The interface takes the descriptor as a pointer.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(reports)));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): libFuzzer hands over bytes.
  const auto input =
      unclist::harness::DecodeFrontendInput(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string difference = unclist::harness::FrontendDifference(input);
  if (!difference.empty()) {
    (void)std::fputs(difference.c_str(), stderr);
    std::abort();
  }
  return 0;
}
