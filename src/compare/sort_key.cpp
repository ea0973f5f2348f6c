/*
 * Builds sort keys from records and takes them apart again. AppendKey and ParseKey must agree on
 * the layout field by field, and both need the same ignoreCase value, as it decides whether a
 * plain path follows the size. ParseKey copies nothing, so a SortKey is valid only while its line
 * is.
 */
#include "compare/sort_key.h"

#include <cstddef>

#include "command/decimal.h"

namespace unclist {
namespace {

constexpr std::size_t MostDigits = DecimalDigits::Most;  // of a 64-bit line number

// The line number: its count of digits as one character, then the digits.
void AppendLineNumber(std::string& key, std::uint64_t number) {
  const DecimalDigits digits(number);
  key.push_back(static_cast<char>(FirstDigit + digits.Length));
  key.append(digits.View());
}

// Where the encoded path of line ends: at the first 0x00 0x00; npos when none does.
std::size_t EncodedEnd(std::string_view line) noexcept {
  std::size_t at = 0;
  for (;;) {
    const std::size_t zero = line.find('\0', at);
    if (zero == std::string_view::npos || zero + 1 >= line.size()) {
      return std::string_view::npos;
    }
    if (line[zero + 1] == '\0') {
      return zero;
    }
    // Skips an escaped zero whole. A path ending in 0x00 is encoded as 0x00 0x01 and then the 0x00
    // 0x00 end, which the next search finds.
    at = zero + 2;
  }
}

}  // namespace

bool SameFolded(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Folded(a[i]) != Folded(b[i])) {
      return false;
    }
  }
  return true;
}

void AppendKey(std::string& keys, std::string_view path, char side, std::uint64_t number,
               std::string_view size, bool ignoreCase) {
  const std::size_t start = keys.size();
  if (path.find('\0') == std::string_view::npos) {
    keys.append(path);
  } else {
    for (const char c : path) {
      keys.push_back(c);
      if (c == '\0') {
        keys.push_back('\1');
      }
    }
  }
  if (ignoreCase) {
    // Starts at this key, as keys may hold earlier ones. The zeros and ones of the encoding are
    // not letters, so folding leaves them alone.
    for (std::size_t i = start; i < keys.size(); ++i) {
      keys[i] = Folded(keys[i]);
    }
  }
  keys.push_back('\0');
  keys.push_back('\0');
  keys.push_back(side);
  AppendLineNumber(keys, number);
  keys.append(size);
  if (ignoreCase) {
    keys.push_back('|');
    keys.append(path);
  }
  keys.push_back('\n');
}

// On false, key may be partly filled and is not to be used.
bool ParseKey(std::string_view line, bool ignoreCase, SortKey& key) noexcept {
  const std::size_t end = EncodedEnd(line);
  if (end == std::string_view::npos) {
    return false;
  }
  key.Encoded = line.substr(0, end);
  std::size_t next = end + 2;
  if (next + 2 > line.size()) {
    return false;
  }
  key.Side = line[next++];
  const int digitsCount = line[next++] - FirstDigit;
  if (digitsCount < 1 || digitsCount > static_cast<int>(MostDigits)) {
    return false;
  }
  const auto digits = static_cast<std::size_t>(digitsCount);
  if (next + digits > line.size()) {
    return false;
  }
  key.Number = line.substr(next, digits);
  next += digits;
  if (ignoreCase) {
    // The size holds no bar, so the first one ends it, and later bars belong to the path: 12|\a|b
    // gives size 12 and path \a|b.
    const std::size_t bar = line.find('|', next);
    if (bar == std::string_view::npos) {
      return false;
    }
    key.Size = line.substr(next, bar - next);
    key.Path = line.substr(bar + 1);
  } else {
    key.Size = line.substr(next);
    key.Path = key.Encoded;
  }
  return true;
}

void AppendPlain(std::string& out, std::string_view path, bool encoded) {
  // A plain path must not be decoded: the byte after each 0x00 would be dropped.
  if (!encoded || path.find('\0') == std::string_view::npos) {
    out.append(path);
    return;
  }
  for (std::size_t i = 0; i < path.size(); ++i) {
    out.push_back(path[i]);
    if (path[i] == '\0') {
      ++i;  // the 0x01 after it
    }
  }
}

}  // namespace unclist
