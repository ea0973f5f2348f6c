#include "inventory/csv_writer.h"

namespace unclist {
namespace {

// Whether a byte makes the cell it is in need quotes wherever it stands.
inline bool IsSpecial(char c) noexcept { return c == ',' || (c <= '"' && (c == '"' || c == '\n' || c == '\r')); }

inline bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

bool HasSpecial(std::string_view text) noexcept {
  for (const char c : text) {
    if (IsSpecial(c)) {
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
  if (row.HasTime) {
    const auto iso = IsoTime(row.Modified);
    Append(output, std::string_view(iso.data(), iso.size()));
  }
  Append(output, ',');
  Cell(output, row.Attributes);
  Append(output, ",\n");
}

}  // namespace unclist
