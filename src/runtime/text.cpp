#include "runtime/text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime/exit_codes.h"
#include "runtime/termination.h"

namespace unclist {
namespace {

constexpr std::size_t MinimumCapacity = 256;

// Grows text to hold at least required bytes, doubling so that a line gathered block by
// block costs amortised constant time per byte. realloc keeps the bytes; for large
// blocks glibc moves the pages with mremap instead of copying them, so a long line is
// held once and its untouched tail costs no memory.
[[gnu::noinline]] void Grow(Text& text, std::size_t required) {
  std::size_t capacity = text.Capacity < MinimumCapacity ? MinimumCapacity : text.Capacity;
  while (capacity < required) {
    if (capacity > SIZE_MAX / 2) {
      capacity = required;
      break;
    }
    capacity *= 2;
  }
  void* grown = std::realloc(text.Data, capacity);
  if (grown == nullptr) {
    HaltWithError(ErrorOutOfMemory, CodeAddressHere());
  }
  text.Data = static_cast<char*>(grown);
  text.Capacity = capacity;
}

}  // namespace

Text::~Text() { std::free(Data); }

void Reserve(Text& text, std::size_t count) {
  if (count > text.Capacity - text.Length) {
    // A length that does not fit in a size_t cannot be held either.
    Grow(text, count > SIZE_MAX - text.Length ? SIZE_MAX : text.Length + count);
  }
}

void Assign(Text& text, std::string_view bytes) {
  if (text.Capacity > KeptCapacity && bytes.size() <= text.Capacity / 4) {
    std::free(text.Data);
    text.Data = nullptr;
    text.Capacity = 0;
  }
  Clear(text);
  Append(text, bytes.data(), bytes.size());
}

void TakeLine(Text& text, std::string_view line, Text& gathered) {
  if (line.data() == gathered.Data && line.size() == gathered.Length && gathered.Data != nullptr) {
    std::swap(text.Data, gathered.Data);
    std::swap(text.Capacity, gathered.Capacity);
    text.Length = gathered.Length;
    gathered.Length = 0;
    return;
  }
  Assign(text, line);
}

}  // namespace unclist
