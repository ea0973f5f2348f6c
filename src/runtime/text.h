// Text: the program's one string type, a counted byte string that may hold any byte.
//
// Owns the storage of the path context and of lines too long for the reader's bytes
// (longer than LineReader::LongestHead; a line that runs on into the next block stays
// there). A text grows as needed and keeps its capacity when it is emptied, so a
// warmed-up text never allocates again; only storage of more than KeptCapacity bytes is
// given back, when Assign makes the text hold far fewer bytes, so that a long line held
// once does not stay held beside the next one. Storage that cannot be obtained is never
// reported to the caller: the growth code ends the program with code 203
// (ErrorOutOfMemory).
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace unclist {

struct Text {
  char* Data = nullptr;    // null exactly when Capacity == 0
  std::size_t Length = 0;  // Length <= Capacity
  std::size_t Capacity = 0;

  Text() = default;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text();
};

inline std::string_view View(const Text& text) noexcept { return {text.Data, text.Length}; }
inline void Clear(Text& text) noexcept { text.Length = 0; }

// Makes room in text for count bytes more; ends the program when there is no storage.
void Reserve(Text& text, std::size_t count);

// Appends count bytes; may move the storage, so no view of text survives it.
inline void Append(Text& text, const char* bytes, std::size_t count) {
  if (count == 0) {
    return;
  }
  if (count > text.Capacity - text.Length) {
    Reserve(text, count);
  }
  std::memcpy(text.Data + text.Length, bytes, count);
  text.Length += count;
}

// The most storage a text keeps for lines shorter than a quarter of it.
inline constexpr std::size_t KeptCapacity = std::size_t{64} * 1024;

// Makes text a copy of bytes, which must not lie in text itself. Storage of more than
// KeptCapacity bytes, four times the copy's length or more, is freed first.
void Assign(Text& text, std::string_view bytes);

// Makes text hold line. When line is the whole of gathered, the storage is handed over
// instead of copied, and gathered gets text's old storage, emptied: a long line is held
// once. Otherwise line is copied, as by Assign.
void TakeLine(Text& text, std::string_view line, Text& gathered);

}  // namespace unclist
