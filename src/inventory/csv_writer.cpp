#include "inventory/csv_writer.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace unclist {
namespace {

// Whether a byte makes the cell it is in need quotes wherever it stands.
inline bool IsSpecial(char c) noexcept {
  return c == ',' || (c <= '"' && (c == '"' || c == '\n' || c == '\r'));
}

inline bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

#if defined(__SSE2__)
// The bytes of the 16 at at that need quotes, one bit each.
inline unsigned SpecialMask(const char* at) noexcept {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i hits = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))),
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

// Whether a byte of text needs quotes: 16 bytes at a compare where SSE2 is there. Bytes
// up to readable may be read (and are not counted), so that a short text takes one
// compare too.
bool HasSpecial(std::string_view text, const char* readable = nullptr) noexcept {
  const char* at = text.data();
  const char* const end = at + text.size();
#if defined(__SSE2__)
  for (; end - at >= 16; at += 16) {
    if (SpecialMask(at) != 0) {
      return true;
    }
  }
  if (at != end && readable != nullptr && readable - at >= 16) {
    return (SpecialMask(at) & ((1U << (end - at)) - 1U)) != 0;
  }
#else
  (void)readable;
#endif
  for (; at != end; ++at) {
    if (IsSpecial(*at)) {
      return true;
    }
  }
  return false;
}

// text with its quotes doubled.
void AppendEscaped(BufferedOutput& output, std::string_view text) {
  for (std::size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"')) {
    Append(output, text.substr(0, quote + 1));
    Append(output, '"');
    text.remove_prefix(quote + 1);
  }
  Append(output, text);
}

// A cell of one text.
void Cell(BufferedOutput& output, std::string_view text) {
  if (!HasSpecial(text) && (text.empty() || (!IsBlank(text.front()) && !IsBlank(text.back())))) {
    Append(output, text);
    return;
  }
  Append(output, '"');
  AppendEscaped(output, text);
  Append(output, '"');
}

}  // namespace

void SetCsvDirectory(CsvWriter& writer, std::string_view share, std::string_view directory) {
  writer.Prefix.clear();
  writer.PrefixQuoted = HasSpecial(share) || HasSpecial(directory);
  for (std::string_view part : {share, directory}) {
    for (std::size_t quote = part.find('"'); quote != std::string_view::npos; quote = part.find('"')) {
      writer.Prefix.append(part.substr(0, quote + 1)).push_back('"');
      part.remove_prefix(quote + 1);
    }
    writer.Prefix.append(part);
  }
  writer.PrefixQuoted = writer.PrefixQuoted || (!writer.Prefix.empty() && IsBlank(writer.Prefix.front()));
}

void WriteCsvRow(CsvWriter& writer, BufferedOutput& output, const InventoryRow& row) {
  if (row.Kind == RowKind::Error) {
    Cell(output, std::string(row.Share).append(row.Directory));
    Append(output, ",error,,,,");
    Cell(output, row.Error);
    Append(output, '\n');
    return;
  }
  // The path: the prefix, a backslash and the name; the cell's end is the name's.
  const std::string_view name = row.Name;
  const bool quoted =
      writer.PrefixQuoted || HasSpecial(name, row.Readable) || (!name.empty() && IsBlank(name.back()));
  const std::string_view kind = row.Kind == RowKind::Directory ? ",directory," : ",file,";
  const std::string_view attributes = row.Attributes;
  // The common row, whose cells need no quotes, is put together in the block at once.
  const std::size_t length = writer.Prefix.size() + 1 + name.size() + kind.size() + row.Size.size() + 2 +
                             IsoTimeWidth + attributes.size() + 2;
  const bool plainAttributes =
      row.InLayout || (!HasSpecial(attributes, row.Readable) &&
                       (attributes.empty() || (!IsBlank(attributes.front()) && !IsBlank(attributes.back()))));
  if (!quoted && plainAttributes && length <= BufferedOutput::Block) {
    if (length > BufferedOutput::Block - output.Used) {
      FlushOutput(output);
    }
    char* at = output.Bytes + output.Used;
    const auto put = [&at](std::string_view text) {
      std::memcpy(at, text.data(), text.size());
      at += text.size();
    };
    put(writer.Prefix);
    *at++ = '\\';
    put(name);
    put(kind);
    put(row.Size);  // digits only
    *at++ = ',';
    if (!row.DateField.empty()) {
      const auto iso = IsoTimeOfField(row.DateField);
      put(std::string_view(iso.data(), iso.size()));
    }
    *at++ = ',';
    put(attributes);
    *at++ = ',';
    *at++ = '\n';
    output.Used = static_cast<std::size_t>(at - output.Bytes);
    return;
  }
  if (quoted) {
    Append(output, '"');
    Append(output, writer.Prefix);
    Append(output, '\\');
    AppendEscaped(output, name);
    Append(output, '"');
  } else {
    Append(output, writer.Prefix);
    Append(output, '\\');
    Append(output, name);
  }
  Append(output, kind);
  Append(output, row.Size);  // digits only
  Append(output, ',');
  if (!row.DateField.empty()) {
    const auto iso = IsoTimeOfField(row.DateField);
    Append(output, std::string_view(iso.data(), iso.size()));
  }
  Append(output, ',');
  Cell(output, attributes);
  Append(output, ",\n");
}

}  // namespace unclist
