/*
 * Fills a ReportData from an inventory by running fixed queries through the engine that the reader
 * carries. Each query goes through EachRow, which runs it, hands its rows to a lambda and finishes
 * it; a lambda reads its columns by number, so the numbers must follow the order in which the
 * query selects them. ReadReport chains the Read functions and stops at the first failure, which
 * leaves data partly filled. The shares are read first, since the treemap's threshold is computed
 * from their bytes, and their own maps last, once the shares are sorted.
 */
#include "report/report_data.h"

#include <algorithm>
#include <array>
#include <span>

#include "report/report_queries.h"

namespace unclist {
namespace {

constexpr unsigned char UpperA = 'A';
constexpr unsigned char UpperZ = 'Z';
// 'A' is 0x41 and 'a' is 0x61: an ASCII letter is lowered by setting this one bit.
constexpr unsigned char CaseBit = 0x20;

// A row being read, with its columns by number.
struct Row {
  // Borrowed, like Query: a Row is good for the length of one onRow call, since the next Step
  // moves the query on and Finish ends it.
  const RowSource* Source;
  RowQuery* Query;
  std::int64_t Int(int column) const { return Source->Integer(Query, column); }
  // Copied out: with PostgreSQL the view points into the result, which Finish clears.
  std::string Text(int column) const { return std::string(Source->Text(Query, column)); }
  bool Null(int column) const { return Source->IsNull(Query, column); }
};

// Runs query with parameters, handing each row to onRow; false when it failed.
template <typename OnRow>
bool EachRow(const ReportReader& reader, const char* query, std::span<const std::string_view> parameters,
             OnRow onRow) {
  RowQuery* running = reader.Source->Run(reader.Connection, query, parameters);
  // A null query was refused by the engine: there is nothing to step through or to finish.
  if (running == nullptr) {
    return false;
  }
  int step = 0;
  // 1 is a row, 0 the end of the rows, anything else a failure. Rows handed over before a failure
  // stay in the caller's data.
  while ((step = reader.Source->Step(running)) == 1) {
    onRow(Row{reader.Source, running});
  }
  // Finished after a failed step too; the step's own value then tells the end from a failure.
  reader.Source->Finish(running);
  return step == 0;
}

// Whether the engine takes the query and reaches its end. The rows are dropped, so a table without
// rows answers as well as a full one.
bool Answers(const ReportReader& reader, const char* query) {
  return EachRow(reader, query, {}, [](const Row&) {});
}

std::string LowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    const auto byte = static_cast<unsigned char>(c);
    // Letters alone: the bit would turn '[' (0x5B) into '{' (0x7B). Bytes from 0x80 up stay as
    // they are, whatever the locale.
    if (byte >= UpperA && byte <= UpperZ) {
      c = static_cast<char>(byte | CaseBit);
    }
  }
  return lowered;
}

// Four columns side by side, in the order of the age classes: ReadShares has them at 4 to 7,
// ReadDirectory at 6 to 9.
AgeBytes AgeColumns(const Row& row, int first) {
  return {row.Int(first), row.Int(first + 1), row.Int(first + 2), row.Int(first + 3)};
}

bool ReadShares(const ReportReader& reader, std::span<const std::string_view> scope, ReportData& data) {
  return EachRow(reader, ShareTotals, scope, [&](const Row& row) {
    ShareTotal share;
    share.Share = row.Text(0);
    share.Bytes = row.Int(1);
    share.Files = row.Int(2);
    share.Directories = row.Int(3);
    share.Age = AgeColumns(row, 4);
    share.Unlisted = row.Int(8);
    // Column 9 serves twice: null says that no load is recorded, otherwise its text is the time of
    // the listing.
    share.Loaded = !row.Null(9);
    share.ListedUtc = row.Text(9);
    share.Complete = row.Int(10) == 1;
    share.Flagged = row.Int(11);
    share.Loads = row.Int(12);
    data.Shares.push_back(std::move(share));
  });
}

// Both treemap queries are read here, so they must select the same ten columns in the same order.
DirectoryRow ReadDirectory(const Row& row) {
  DirectoryRow directory;
  directory.Share = row.Text(0);
  directory.Path = row.Text(1);
  directory.Parent = row.Text(2);
  directory.Depth = row.Int(3);
  directory.Bytes = row.Int(4);
  directory.Files = row.Int(5);
  directory.Age = AgeColumns(row, 6);
  return directory;
}

bool ReadTreemap(const ReportReader& reader, std::span<const std::string_view> scope, ReportData& data) {
  std::int64_t whole = 0;
  for (const ShareTotal& share : data.Shares) {
    whole += share.Bytes;
  }
  // A whole of 80,000,000 bytes asks for directories of at least 10,000. One of 5,000 would give 0
  // and is raised to 1.
  const std::string least = std::to_string(std::max<std::int64_t>(1, whole / TreemapFraction));
  const std::string depth = std::to_string(TreemapDepth);
  const std::string rows = std::to_string(TreemapRows);
  // The views point into the strings above, which must live until the query has run.
  const std::array<std::string_view, 5> parameters{scope[0], scope[1], least, depth, rows};
  return EachRow(reader, TreemapDirectories, parameters,
                 [&](const Row& row) { data.Directories.push_back(ReadDirectory(row)); });
}

// The directories of the first ShareMaps shares' own treemaps.
bool ReadShareMaps(const ReportReader& reader, ReportData& data) {
  const std::string depth = std::to_string(TreemapDepth);
  const std::string rows = std::to_string(ShareMapRows);
  for (std::size_t i = 0; i < data.Shares.size() && i < ShareMaps; ++i) {
    ShareTotal& share = data.Shares[i];
    // Measured against the share's own bytes, so a small share gets a detailed map too: 16,000,000
    // bytes give a threshold of 2,000, whatever the other shares hold.
    const std::string least = std::to_string(std::max<std::int64_t>(1, share.Bytes / TreemapFraction));
    const std::array<std::string_view, 4> parameters{share.Share, least, depth, rows};
    if (!EachRow(reader, ShareDirectories, parameters,
                 [&](const Row& row) { share.Map.push_back(ReadDirectory(row)); })) {
      return false;
    }
  }
  return true;
}

bool ReadSpread(const ReportReader& reader, std::span<const std::string_view> scope, ReportData& data) {
  return EachRow(reader, BytesByYear, scope,
                 [&](const Row& row) {
                   data.Years.push_back({row.Text(0), row.Text(1), row.Int(2), row.Int(3)});
                 }) &&
         EachRow(reader, BytesByExtension, scope, [&](const Row& row) {
           data.Extensions.push_back({row.Text(0), row.Int(1), row.Int(2)});
         });
}

bool ReadLargest(const ReportReader& reader, std::span<const std::string_view> scope, ReportData& data) {
  // The rows stay in the order of the query. The page numbers the largest directories by their
  // place in this vector and links to that number.
  return EachRow(reader, LargestFiles, scope,
                 [&](const Row& row) {
                   ListedPath file;
                   file.Share = row.Text(0);
                   file.Path = row.Text(1);
                   file.Bytes = row.Int(2);
                   file.Note = row.Text(3);
                   data.LargestFiles.push_back(std::move(file));
                 }) &&
         EachRow(reader, LargestDirectories, scope, [&](const Row& row) {
           ListedPath directory;
           directory.Share = row.Text(0);
           directory.Path = row.Text(1);
           // Files come before bytes here, unlike in the query of the largest files, where column
           // 2 is the bytes.
           directory.Files = row.Int(2);
           directory.Bytes = row.Int(3);
           directory.Directories = row.Int(4);
           data.LargestDirectories.push_back(std::move(directory));
         });
}

bool ReadOddities(const ReportReader& reader, std::span<const std::string_view> scope, ReportData& data) {
  // The engines count a path's characters differently, so the query is built around the expression
  // that the RowSource brings.
  const std::string longPaths = LongPaths(reader.Source->PathLength);
  return EachRow(reader, longPaths.c_str(), scope,
                 [&](const Row& row) {
                   ListedPath path;
                   path.Share = row.Text(0);
                   path.Path = row.Text(1);
                   path.Length = row.Int(2);
                   // The count in all comes with each row and the last one read stands; without
                   // rows it keeps the value it had.
                   data.LongPathCount = row.Int(3);
                   data.LongPaths.push_back(std::move(path));
                 }) &&
         EachRow(reader, EmptyDirectories, scope,
                 [&](const Row& row) {
                   ListedPath path;
                   path.Share = row.Text(0);
                   path.Path = row.Text(1);
                   data.EmptyCount = row.Int(2);
                   data.EmptyDirectories.push_back(std::move(path));
                 }) &&
         EachRow(reader, UnlistedDirectories, scope, [&](const Row& row) {
           ListedPath path;
           path.Share = row.Text(0);
           path.Path = row.Text(1);
           path.Note = row.Text(2);
           data.UnlistedCount = row.Int(3);
           data.UnlistedDirectories.push_back(std::move(path));
         });
}

bool ReadLoads(const ReportReader& reader, std::span<const std::string_view> scope, ReportData& data) {
  return EachRow(reader, Loads, scope, [&](const Row& row) {
    data.Loads.push_back({row.Text(0), row.Text(1), row.Text(2), row.Int(3), row.Int(4), row.Int(5) == 1});
  });
}

// Orders the rows by share, by the bytes of their text: the same whatever the engine's
// collation.
template <typename Rows>
void ByShare(Rows& rows) {
  // Stable, so that the loads of one share keep the order of their query: the growth tables
  // compare each load with the one before it.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.Share < b.Share; });
}

void ByPath(std::vector<ListedPath>& rows) {
  std::sort(rows.begin(), rows.end(), [](const ListedPath& a, const ListedPath& b) {
    return a.Share != b.Share ? a.Share < b.Share : a.Path < b.Path;
  });
}

}  // namespace

InventoryKind ExamineInventory(const ReportReader& reader, std::string& why) {
  const bool entries = Answers(reader, EntriesColumns);
  if (entries && Answers(reader, DirectoriesColumns) && Answers(reader, ListingsColumns)) {
    return InventoryKind::Inventory;
  }
  // Taken before the probes below, whose own failures could replace it.
  why = reader.Source->Failure(reader.Connection);
  // Asked before the earlier layout is tried: on a lost connection those probes fail as well, and
  // the database would pass for NotInventory.
  if (reader.Source->Lost(reader.Connection)) {
    return InventoryKind::Unreadable;
  }
  // The earlier layout: the table entries, and neither of the tables it came without.
  const bool earlier =
      Answers(reader, EarlierEntries) && !Answers(reader, AnyDirectories) && !Answers(reader, AnyListings);
  return earlier ? InventoryKind::EarlierLayout : InventoryKind::NotInventory;
}

bool ReadReport(const ReportReader& reader, std::string_view scope, ReportData& data) {
  data.Scope.assign(scope);
  const std::string lowered = LowerAscii(scope);
  // The scope \\SRV gives \\srv and the same with a backslash after it. An empty scope gives two
  // empty strings, not a lone backslash.
  const std::string below = lowered.empty() ? std::string() : lowered + "\\";
  const std::array<std::string_view, 2> parameters{lowered, below};
  // ReadTreemap sums data.Shares, so ReadShares has to come before it.
  if (!ReadShares(reader, parameters, data) || !ReadTreemap(reader, parameters, data) ||
      !ReadSpread(reader, parameters, data) || !ReadLargest(reader, parameters, data) ||
      !ReadOddities(reader, parameters, data) || !ReadLoads(reader, parameters, data)) {
    return false;
  }
  ByShare(data.Shares);
  // By share and then year, in the byte order that ByShare gives the shares: the page walks both
  // vectors side by side in one pass.
  std::sort(data.Years.begin(), data.Years.end(), [](const YearBytes& a, const YearBytes& b) {
    return a.Share != b.Share ? a.Share < b.Share : a.Year < b.Year;
  });
  ByPath(data.EmptyDirectories);
  ByPath(data.UnlistedDirectories);
  ByShare(data.Loads);
  // Last, because the order of data.Shares decides which of them are the first ShareMaps.
  return ReadShareMaps(reader, data);
}

}  // namespace unclist
