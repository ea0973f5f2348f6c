// libFuzzer target: the inventory's three writers (CSV, ncdu export, sqlite database) on an
// arbitrary client output, each output held against what the documentation promises of
// it (see inventory_harness.h). The input is the client's output itself. A broken promise
// is reported and aborts, which libFuzzer treats like a crash and keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "inventory_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): libFuzzer hands over bytes.
  const std::string fault =
      unclist::harness::InventoryFaults(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!fault.empty()) {
    (void)std::fprintf(stderr, "inventory writers: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
