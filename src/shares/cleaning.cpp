#include "shares/cleaning.h"

namespace unclist {

bool IsShareRoot(std::string_view text) noexcept {
  if (!text.starts_with("\\\\")) {
    return false;
  }
  text.remove_prefix(2);
  if (text.find_first_of("\r\n") != std::string_view::npos) {
    return false;
  }
  const std::size_t slash = text.find('\\');
  return slash != 0 && slash != std::string_view::npos && slash + 1 < text.size() &&
         text.find('\\', slash + 1) == std::string_view::npos;
}

void StartCleaning(ShareCleaning& cleaning, const std::string& root, std::string& out) {
  cleaning.Root = root;
  out.append(root).append("\n");
}

void CleanBytes(ShareCleaning& cleaning, std::string_view bytes, std::string& out) {
  for (const char byte : bytes) {
    if (byte == '\n') {
      ++cleaning.Counts.Lines;
      if (cleaning.Held.starts_with("NT_STATUS_")) {
        ++cleaning.Counts.ClientErrors;
      } else if (!cleaning.Held.starts_with("\t\t")) {
        out.append(cleaning.Held).append("\n");
        ++cleaning.Counts.Entries;
      }
      cleaning.Held.clear();
    } else {
      cleaning.Held += byte;
    }
  }
}

void FinishCleaning(ShareCleaning& cleaning, std::string& out) {
  if (!cleaning.Held.empty()) {
    CleanBytes(cleaning, "\n", out);
  }
}

}  // namespace unclist
