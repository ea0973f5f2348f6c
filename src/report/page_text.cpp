/*
 * Turns stored names and numbers into the text of the page. AppendEscaped walks a name once: ASCII
 * bytes go through AppendAscii, the others through DecodeUtf8, and AppendUtf8 writes the character
 * or its replacement. A byte that does not decode advances the walk by one, so reading picks up
 * again at the very next byte. The number functions stand apart from this walk.
 */
#include "report/page_text.h"

#include <cstdio>

#include "command/decimal.h"

namespace unclist {
namespace {

constexpr unsigned char Delete = 0x7F;
constexpr unsigned char FirstNonAscii = 0x80;
constexpr unsigned char Space = 0x20;
constexpr char32_t FirstC1 = 0x80;
constexpr char32_t LastC1 = 0x9F;
constexpr char32_t ControlPictures = 0x2400;  // U+2400 SYMBOL FOR NULL, then one per C0 control
constexpr char32_t DeletePicture = 0x2421;
constexpr char32_t Replacement = 0xFFFD;
constexpr std::string_view Ellipsis = "\xE2\x80\xA6";

// The code point is not checked here, so the caller must pass a valid one. U+2400 becomes E2 90
// 80: the top 4 bits in the lead byte, then two groups of 6.
void AppendUtf8(std::string& to, char32_t c) {
  if (c < FirstNonAscii) {
    to.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    to.push_back(static_cast<char>(0xC0 | (c >> 6U)));
    to.push_back(static_cast<char>(0x80 | (c & 0x3FU)));
  } else if (c < 0x10000) {
    to.push_back(static_cast<char>(0xE0 | (c >> 12U)));
    to.push_back(static_cast<char>(0x80 | ((c >> 6U) & 0x3FU)));
    to.push_back(static_cast<char>(0x80 | (c & 0x3FU)));
  } else {
    to.push_back(static_cast<char>(0xF0 | (c >> 18U)));
    to.push_back(static_cast<char>(0x80 | ((c >> 12U) & 0x3FU)));
    to.push_back(static_cast<char>(0x80 | ((c >> 6U) & 0x3FU)));
    to.push_back(static_cast<char>(0x80 | (c & 0x3FU)));
  }
}

// The character that begins at text[at] and its length in bytes: 0 when the bytes there
// are not a whole, shortest, valid UTF-8 character (then one byte is taken).
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& c) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t least = 0;
  // C0 and C1 could begin only overlong forms, and F5 upward only values above U+10FFFF, so they
  // are refused at once, as is a stray continuation byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, least = 0x80, c = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, least = 0x800, c = lead & 0x0FU;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, least = 0x10000, c = lead & 0x07U;
  } else {
    return 0;
  }
  if (text.size() - at < length) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0U) != 0x80U) {
      return 0;
    }
    c = (c << 6U) | (next & 0x3FU);
  }
  const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
  // least catches the overlong forms the lead byte lets through: E0 80 80 decodes to 0, below
  // 0x800. c is already changed when 0 is returned, so it counts only with a length above 0.
  return c < least || c > 0x10FFFF || surrogate ? 0 : length;
}

// Characters that turn the direction of what follows round: shown as U+FFFD.
bool TurnsDirection(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
         c == 0x061C;
}

void AppendAscii(std::string& to, unsigned char c) {
  switch (c) {
    case '&': to.append("&amp;"); break;
    case '<': to.append("&lt;"); break;
    case '>': to.append("&gt;"); break;
    case '"': to.append("&quot;"); break;
    case '\'': to.append("&#39;"); break;
    default:
      if (c < Space) {
        // The pictures stand in the order of the controls, so LF (0x0A) is written as U+240A.
        AppendUtf8(to, ControlPictures + c);
      } else if (c == Delete) {
        AppendUtf8(to, DeletePicture);
      } else {
        to.push_back(static_cast<char>(c));
      }
  }
}

}  // namespace

void AppendEscaped(std::string& to, std::string_view text, std::size_t limit) {
  const bool cut = text.size() > limit;
  const std::size_t end = cut ? limit : text.size();
  std::size_t at = 0;
  while (at < end) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < FirstNonAscii) {
      AppendAscii(to, byte);
      ++at;
      continue;
    }
    char32_t c = 0;
    // Decoding sees the whole text, not just the part before end, so a character the limit divides
    // is recognised and left out rather than replaced: aé, 3 bytes, with limit 2 gives a and the
    // ellipsis.
    const std::size_t length = DecodeUtf8(text, at, c);
    if (length == 0) {
      AppendUtf8(to, Replacement);
      ++at;
    } else if (at + length > end) {
      break;
    } else {
      AppendUtf8(to, (c >= FirstC1 && c <= LastC1) || TurnsDirection(c) ? Replacement : c);
      at += length;
    }
  }
  if (cut) {
    to.append(Ellipsis);
  }
}

std::string Escaped(std::string_view text, std::size_t limit) {
  std::string to;
  AppendEscaped(to, text, limit);
  return to;
}

std::string HumanBytes(std::int64_t bytes) {
  constexpr const char* Units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  constexpr double Step = 1024.0;
  if (bytes < 1024) {
    return std::to_string(bytes) + " B";
  }
  double value = static_cast<double>(bytes) / Step;
  std::size_t unit = 0;
  // From 1023.95 on, one decimal would print 1024.0, so the next unit is taken: 1048575 bytes are
  // shown as 1.0 MiB. The bound on unit keeps the index within Units.
  while (value >= Step - 0.05 && unit + 1 < std::size(Units)) {
    value /= Step;
    ++unit;
  }
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.1f %s", value, Units[unit]);
  return text;
}

std::string ExactAndHuman(std::int64_t bytes) {
  std::string text = std::to_string(bytes) + " B";
  // Below 1024 the human form would only repeat the same text.
  if (bytes >= 1024) {
    text.append(" (").append(HumanBytes(bytes)).append(")");
  }
  return text;
}

std::string Percent(std::int64_t part, std::int64_t whole) {
  if (whole <= 0) {
    return "-";
  }
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.1f %%",
                      100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

void AppendFixed(std::string& to, double value) {
  char text[40];
  const int length = std::snprintf(text, sizeof text, "%.3f", value);
  // snprintf returns the length without the ending null, or a negative number on an error, and
  // then nothing is appended.
  if (length > 0) {
    to.append(text, static_cast<std::size_t>(length));
  }
}

}  // namespace unclist
