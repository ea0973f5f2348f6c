// libFuzzer target: the whole conversion, from the bytes read to the records written, on
// arbitrary input read in reads of sizes the fuzzer chooses, held against the model. The
// input's first bytes choose the read sizes (see DecodeFuzzInput), the rest is the listing.
// A difference is reported and aborts, which libFuzzer treats like a crash and keeps the
// input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "conversion_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): libFuzzer hands over bytes.
  const auto input =
      unclist::harness::DecodeFuzzInput(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string difference = unclist::harness::Difference(input.Listing, input.Sizes);
  if (!difference.empty()) {
    (void)std::fputs(difference.c_str(), stderr);
    std::abort();
  }
  return 0;
}
