// libFuzzer target: the whole conversion, from the bytes read to the records written, on
// arbitrary input, held against the model. A difference is reported and aborts, which
// libFuzzer treats like a crash and keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "conversion_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): libFuzzer hands over bytes.
  const std::string difference =
      unclist::harness::Difference(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!difference.empty()) {
    (void)std::fputs(difference.c_str(), stderr);
    std::abort();
  }
  return 0;
}
