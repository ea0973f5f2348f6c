#include "inventory/csv_writer.h"

#include <initializer_list>

namespace unclist {
namespace {

bool NeedsQuotes(std::initializer_list<std::string_view> parts) noexcept {
  bool first = true;
  std::string_view last;
  for (const std::string_view part : parts) {
    for (const char c : part) {
      if (c == ',' || c == '"' || c == '\n' || c == '\r') {
        return true;
      }
    }
    if (!part.empty()) {
      if (first && (part.front() == ' ' || part.front() == '\t')) {
        return true;
      }
      first = false;
      last = part;
    }
  }
  return !last.empty() && (last.back() == ' ' || last.back() == '\t');
}

// One cell made of parts written one after the other.
void Cell(BufferedOutput& output, std::initializer_list<std::string_view> parts) {
  if (!NeedsQuotes(parts)) {
    for (const std::string_view part : parts) {
      Append(output, part);
    }
    return;
  }
  Append(output, '"');
  for (std::string_view part : parts) {
    for (std::size_t quote = part.find('"'); quote != std::string_view::npos; quote = part.find('"')) {
      Append(output, part.substr(0, quote + 1));
      Append(output, '"');
      part.remove_prefix(quote + 1);
    }
    Append(output, part);
  }
  Append(output, '"');
}

}  // namespace

void WriteCsvRow(BufferedOutput& output, const InventoryRow& row) {
  if (row.Kind == RowKind::Error) {
    Cell(output, {row.Share, row.Directory});
    Append(output, ",error,,,,");
    Cell(output, {row.Error});
    Append(output, '\n');
    return;
  }
  Cell(output, {row.Share, row.Directory, "\\", row.Name});
  Append(output, row.Kind == RowKind::Directory ? ",directory," : ",file,");
  Append(output, row.Size);  // digits only
  Append(output, ',');
  if (row.HasTime) {
    const auto iso = IsoTime(row.Modified);
    Append(output, std::string_view(iso.data(), iso.size()));
  }
  Append(output, ',');
  Cell(output, {row.Attributes});
  Append(output, ",\n");
}

}  // namespace unclist
