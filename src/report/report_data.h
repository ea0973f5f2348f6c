// What the report shows, read from an inventory database through a RowSource: the
// totals of each share in scope and their last load, the directories the treemap draws,
// bytes by year and by extension, the bounded lists (largest directories and files, long
// paths, empty and unlisted directories) with how many there are in all, and the loads.
//
// ExamineInventory tells an inventory from a database of the earlier layout (the table
// entries alone, before the directories and the loads were kept) and from anything else;
// ReadReport reads everything once the database is known to be one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/row_source.h"
#include "report/treemap.h"

namespace unclist {

struct DirectoryRow {
  std::string Share;
  std::string Path;
  std::string Parent;
  std::int64_t Depth = 0;
  std::int64_t Bytes = 0;
  std::int64_t Files = 0;
  AgeBytes Age{};
};

struct ShareTotal {
  std::string Share;
  std::int64_t Bytes = 0;
  std::int64_t Files = 0;
  std::int64_t Directories = 0;
  AgeBytes Age{};
  std::int64_t Unlisted = 0;  // directories the client could not list
  bool Loaded = false;        // a load of it is recorded in listings
  std::string ListedUtc;
  bool Complete = false;
  std::int64_t Flagged = 0;
  std::int64_t Loads = 0;
  std::vector<DirectoryRow> Map;  // its own treemap's directories (the first ShareMaps shares)
};

struct YearBytes {
  std::string Share;
  std::string Year;  // "" undated
  std::int64_t Files = 0;
  std::int64_t Bytes = 0;
};

struct ExtensionBytes {
  std::string Extension;  // lowered; "" none
  std::int64_t Files = 0;
  std::int64_t Bytes = 0;
};

// A row of the lists: a path, and what the list says of it.
struct ListedPath {
  std::string Share;
  std::string Path;
  std::int64_t Bytes = 0;        // largest files and directories
  std::int64_t Files = 0;        // largest directories
  std::int64_t Directories = 0;  // largest directories
  std::int64_t Length = 0;       // long paths
  std::string Note;              // the modification time of a file; the reason a directory was not listed
};

struct LoadRow {
  std::string Share;
  std::string LoadedUtc;
  std::string ListedUtc;
  std::int64_t Files = 0;
  std::int64_t Bytes = 0;
  bool Complete = false;
};

struct ReportData {
  std::string Scope;  // the ROOT-PREFIX as given; "" every share
  std::vector<ShareTotal> Shares;
  std::vector<DirectoryRow> Directories;  // the treemap's, shallowest first
  std::vector<YearBytes> Years;
  std::vector<ExtensionBytes> Extensions;
  std::vector<ListedPath> LargestFiles;
  std::vector<ListedPath> LargestDirectories;
  std::vector<ListedPath> LongPaths;
  std::int64_t LongPathCount = 0;
  std::vector<ListedPath> EmptyDirectories;
  std::int64_t EmptyCount = 0;
  std::vector<ListedPath> UnlistedDirectories;
  std::int64_t UnlistedCount = 0;
  std::vector<LoadRow> Loads;
};

struct ReportReader {
  const RowSource* Source = nullptr;
  RowConnection* Connection = nullptr;
};

enum class InventoryKind { Inventory, EarlierLayout, NotInventory, Unreadable };

// What the database is; for NotInventory, why not (the engine's words) in why; for
// Unreadable (the connection lost while it was asked), the failure.
InventoryKind ExamineInventory(const ReportReader& reader, std::string& why);

// The treemap's bounds: no directory deeper than TreemapDepth, none with fewer bytes than
// the whole's over TreemapFraction, no more than TreemapRows of them.
constexpr std::int64_t TreemapDepth = 6;
constexpr std::int64_t TreemapFraction = 8000;
constexpr std::int64_t TreemapRows = 3000;
// Each of the first ShareMaps shares has a treemap of its own, of at most ShareMapRows
// directories, each at least its share's bytes over TreemapFraction.
constexpr std::size_t ShareMaps = 50;
constexpr std::int64_t ShareMapRows = 1500;

// Reads the report of the shares whose roots begin with scope (""; every share); false
// when a query failed (the connection's failure says why).
bool ReadReport(const ReportReader& reader, std::string_view scope, ReportData& data);

}  // namespace unclist
