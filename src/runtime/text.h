// Text: the program's one string type, a counted byte string that may hold any byte.
//
// Owns the storage of the path context and of lines that span input blocks. A text grows
// as needed and keeps its capacity when it is emptied, so a warmed-up text never
// allocates again. Storage that cannot be obtained is never reported to the caller: the
// growth code ends the program with code 203 (see termination.h).
#pragma once

#include <cstddef>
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

// Makes the string storage ready; start-up calls it once, after the fault handler is in
// place. Any allocation through operator new that fails from then on ends the program
// with code 203 instead of throwing.
void PrepareStringStorage();

inline std::string_view View(const Text& text) noexcept { return {text.Data, text.Length}; }
inline void Clear(Text& text) noexcept { text.Length = 0; }

// Appends count bytes; may move the storage, so no view of text survives it.
void Append(Text& text, const char* bytes, std::size_t count);

// Makes text a copy of bytes, which must not lie in text itself.
void Assign(Text& text, std::string_view bytes);

}  // namespace unclist
