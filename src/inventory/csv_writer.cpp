#include "inventory/csv_writer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace unclist {
namespace {

// Whether a byte makes the cell it is in need quotes wherever it stands.
inline bool IsSpecial(char c) noexcept { return c == ',' || (c <= '"' && (c == '"' || c == '\n' || c == '\r')); }

inline bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

// Whether a byte of text needs quotes: 16 bytes at a compare where SSE2 is there.
bool HasSpecial(std::string_view text) noexcept {
  const char* at = text.data();
  const char* const end = at + text.size();
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; end - at >= 16; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, quote)),
                                      _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
    if (_mm_movemask_epi8(hits) != 0) {
      return true;
    }
  }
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
  writer.PrefixQuoted = false;
  for (const std::string_view part : {share, directory}) {
    for (const char c : part) {
      writer.PrefixQuoted = writer.PrefixQuoted || IsSpecial(c);
      writer.Prefix.push_back(c);
      if (c == '"') {
        writer.Prefix.push_back('"');
      }
    }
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
  if (writer.PrefixQuoted || HasSpecial(name) || (!name.empty() && IsBlank(name.back()))) {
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
  Append(output, row.Kind == RowKind::Directory ? ",directory," : ",file,");
  Append(output, row.Size);  // digits only
  Append(output, ',');
  if (!row.DateField.empty()) {
    const auto iso = IsoTimeOfField(row.DateField);
    Append(output, std::string_view(iso.data(), iso.size()));
  }
  Append(output, ',');
  Cell(output, row.Attributes);
  Append(output, ",\n");
}

}  // namespace unclist
