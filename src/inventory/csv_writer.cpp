#include "inventory/csv_writer.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "command/decimal.h"
#include "inventory/zone_clock.h"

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
void AppendEscaped(OutputBuffer& output, std::string_view text) {
  for (std::size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"')) {
    Put(output, text.substr(0, quote + 1));
    Put(output, '"');
    text.remove_prefix(quote + 1);
  }
  Put(output, text);
}

// Whether a cell of text needs quotes.
bool NeedsQuotes(std::string_view text) noexcept {
  return HasSpecial(text) || (!text.empty() && (IsBlank(text.front()) || IsBlank(text.back())));
}

// A cell of one text.
void Cell(OutputBuffer& output, std::string_view text) {
  if (!NeedsQuotes(text)) {
    Put(output, text);
    return;
  }
  Put(output, '"');
  AppendEscaped(output, text);
  Put(output, '"');
}

// The cell of text, as Cell writes it.
std::string CellText(std::string_view text) {
  if (!NeedsQuotes(text)) {
    return std::string(text);
  }
  std::string cell = "\"";
  for (std::size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"')) {
    cell.append(text.substr(0, quote + 1)).push_back('"');
    text.remove_prefix(quote + 1);
  }
  return cell.append(text).append("\"");
}

std::string_view LineEnd(const CsvWriter& writer) noexcept { return writer.CrLf ? "\r\n" : "\n"; }

// The row of an entry line in the layout whose path needs no quotes, put together in the
// block at once: false, nothing written, when its name needs quotes or the block has not
// room for it. Where SSE2 is there, the name, the size and the attribute word are copied
// 16 bytes at a time, and the name's bytes are checked for quotes on the way: the bytes
// of the line after each may be read (at least the 26 of the date field follow them), and
// the block keeps room for a copy that runs on past a text's end.
bool WritePlainRow(const CsvWriter& writer, OutputBuffer& output, const InventoryRow& row) {
  const std::string_view name = row.Name;
  if (name.empty() || IsBlank(name.back())) {
    return false;
  }
  const std::string_view extension = row.Kind == RowKind::File ? Extension(name) : std::string_view();
  if (!extension.empty() && IsBlank(extension.front())) {
    return false;
  }
  const std::string_view kind = row.Kind == RowKind::Directory ? ",directory," : ",file,";
  constexpr std::size_t Slack = 16;
  const std::size_t length = writer.Prefix.size() + 1 + name.size() + kind.size() + row.Size.size() + 2 +
                             IsoTimeWidth + row.Attributes.size() + 3 + writer.ShareCell.size() +
                             writer.Prefix.size() + 2 + extension.size() + UtcTimeWidth + 5;
  if (length + Slack > OutputBuffer::Block) {
    return false;
  }
  if (length + Slack > OutputBuffer::Block - output.Used) {
    FlushBuffer(output);
  }
  char* at = output.Bytes + output.Used;
  at += writer.Prefix.copy(at, writer.Prefix.size());
  *at++ = '\\';
#if defined(__SSE2__)
  const auto copyBlocks = [](char* to, std::string_view text) {
    for (std::size_t done = 0; done < text.size(); done += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + done)));
    }
  };
  if (row.Readable == nullptr ||
      row.Readable - (name.data() + name.size()) < static_cast<std::ptrdiff_t>(Slack)) {
    return false;
  }
  for (std::size_t done = 0; done < name.size(); done += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name.data() + done));
    const std::size_t left = name.size() - done;
    const unsigned wanted = left >= 16 ? 0xFFFFU : (1U << left) - 1U;
    if ((SpecialMask(name.data() + done) & wanted) != 0) {
      return false;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + done), bytes);
  }
  at += name.size();
  const auto put = [&at, &copyBlocks](std::string_view text) {
    copyBlocks(at, text);
    at += text.size();
  };
  // The kind's text from a block of 16 readable bytes.
  static constexpr char Directory[16] = ",directory,";
  static constexpr char File[16] = ",file,";
  put({row.Kind == RowKind::Directory ? Directory : File, kind.size()});
#else
  if (HasSpecial(name)) {
    return false;
  }
  const auto put = [&at](std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  };
  put(name);
  put(kind);
#endif
  put(row.Size);  // digits only
  *at++ = ',';
  if (!row.DateField.empty()) {
    const auto iso = IsoTimeOfField(row.DateField, row.Date);
    std::memcpy(at, iso.data(), iso.size());
    at += iso.size();
  }
  *at++ = ',';
  put(row.Attributes);  // letters only
  *at++ = ',';
  *at++ = ',';
  *at++ = ',';
  at += writer.ShareCell.copy(at, writer.ShareCell.size());
  *at++ = ',';
  if (writer.ParentQuoted) {
    *at++ = '"';
  }
  at += writer.Prefix.copy(at, writer.Prefix.size());
  if (writer.ParentQuoted) {
    *at++ = '"';
  }
  *at++ = ',';
  at += extension.copy(at, extension.size());
  *at++ = ',';
  at += row.ModifiedUtc.copy(at, row.ModifiedUtc.size());
  if (writer.CrLf) {
    *at++ = '\r';
  }
  *at++ = '\n';
  output.Used = static_cast<std::size_t>(at - output.Bytes);
  return true;
}

// The kind's cell between its commas.
std::string_view KindCell(const InventoryRow& row) noexcept {
  if (row.Kind == RowKind::Error) {
    return ",error,";
  }
  if (!row.InLayout) {
    return ",,";
  }
  return row.Kind == RowKind::Directory ? ",directory," : ",file,";
}

// The path's cell. An error row's path is the directory's; any other's is the writer's
// prefix, a backslash and the name, quoted as the prefix and the name's end ask.
void PathCell(const CsvWriter& writer, OutputBuffer& output, const InventoryRow& row) {
  if (row.Kind == RowKind::Error) {
    Cell(output, std::string(row.Share).append(row.Directory));
    return;
  }
  const std::string_view name = row.Name;
  const bool quoted =
      writer.PrefixQuoted || HasSpecial(name, row.Readable) || (!name.empty() && IsBlank(name.back()));
  if (quoted) {
    Put(output, '"');
  }
  Put(output, writer.Prefix);
  Put(output, '\\');
  if (quoted) {
    AppendEscaped(output, name);
    Put(output, '"');
  } else {
    Put(output, name);
  }
}

// The share's, the parent's and the extension's cells. An error row's parent is its
// directory's, none for the share root; only a file in the layout has an extension.
void WritePlaceCells(const CsvWriter& writer, OutputBuffer& output, const InventoryRow& row) {
  if (row.Kind != RowKind::Error) {
    Put(output, writer.ShareCell);
    Put(output, ',');
    if (writer.ParentQuoted) {
      Put(output, '"');
    }
    Put(output, writer.Prefix);
    if (writer.ParentQuoted) {
      Put(output, '"');
    }
    Put(output, ',');
    if (row.Kind == RowKind::File && row.InLayout) {
      Cell(output, Extension(row.Name));
    }
    return;
  }
  Cell(output, row.Share);
  Put(output, ',');
  const std::size_t cut = row.Directory.rfind('\\');
  if (cut != std::string_view::npos) {
    Cell(output, std::string(row.Share).append(row.Directory.substr(0, cut)));
  }
  Put(output, ',');
}

// Any row, cell by cell: the path, the kind, the size's digits, the time, the attribute
// word, the client's status word, the fault, the share, the parent, the extension and the
// instant.
void WriteCells(const CsvWriter& writer, OutputBuffer& output, const InventoryRow& row) {
  PathCell(writer, output, row);
  Put(output, KindCell(row));
  Put(output, row.Size);  // digits only
  Put(output, ',');
  if (!row.DateField.empty()) {
    const auto iso = IsoTimeOfField(row.DateField, row.Date);
    Put(output, std::string_view(iso.data(), iso.size()));
  }
  Put(output, ',');
  Cell(output, row.Attributes);
  Put(output, ',');
  Cell(output, row.Error);
  Put(output, ',');
  if (!row.Fault.empty()) {
    Cell(output, std::string("line ").append(DecimalDigits(row.Line).View()).append(": ").append(row.Fault));
  }
  Put(output, ',');
  WritePlaceCells(writer, output, row);
  Put(output, ',');
  Put(output, row.ModifiedUtc);  // digits, dashes, colons, T and Z
  Put(output, LineEnd(writer));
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
  writer.ParentQuoted = writer.PrefixQuoted || (!writer.Prefix.empty() && IsBlank(writer.Prefix.back()));
  if (share != writer.Share) {
    writer.Share = share;
    writer.ShareCell = CellText(share);
  }
}

void WriteCsvHeader(const CsvWriter& writer, OutputBuffer& output) {
  if (writer.CrLf) {
    Put(output, ByteOrderMark);
    Put(output, CsvHeader.substr(0, CsvHeader.size() - 1));
    Put(output, "\r\n");
    return;
  }
  Put(output, CsvHeader);
}

void WriteCsvRow(const CsvWriter& writer, OutputBuffer& output, const InventoryRow& row) {
  // The common row, of an entry line in the layout that nothing flags, at once.
  if (row.Kind != RowKind::Error && row.InLayout && row.Fault.empty() && !writer.PrefixQuoted &&
      WritePlainRow(writer, output, row)) {
    return;
  }
  WriteCells(writer, output, row);
}

}  // namespace unclist
