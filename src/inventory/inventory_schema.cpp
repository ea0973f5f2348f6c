#include "inventory/inventory_schema.h"

#include <array>

namespace unclist {
namespace {

// One row a path in a share; a row with no kind is of a line not in the layout. The
// CHECK is written as comparisons joined by OR: sqlite reads an IN list as a lookup in a
// temporary index made for each row inserted.
constexpr std::string_view EntriesBody = R"sql((
  share TEXT NOT NULL,
  path TEXT NOT NULL,
  parent TEXT,
  name TEXT,
  extension TEXT,
  kind TEXT CHECK (kind = 'file' OR kind = 'directory' OR kind = 'error'),
  size_bytes BIGINT,
  modified TEXT,
  attributes TEXT,
  error TEXT,
  fault TEXT,
  modified_utc TEXT,
  UNIQUE (share, path)
))sql";

constexpr std::array<AddedColumn, 1> AddedColumns = {{{"modified_utc", "TEXT"}}};

// One row a directory of a share, the share root included.
constexpr std::string_view DirectoriesBody = R"sql((
  share TEXT NOT NULL,
  path TEXT NOT NULL,
  parent TEXT,
  depth INTEGER NOT NULL,
  files BIGINT NOT NULL,
  bytes BIGINT NOT NULL,
  subdirectories BIGINT NOT NULL,
  subtree_files BIGINT NOT NULL,
  subtree_bytes BIGINT NOT NULL,
  subtree_directories BIGINT NOT NULL,
  newest_utc TEXT,
  oldest_utc TEXT,
  bytes_within_year BIGINT NOT NULL,
  bytes_one_to_three_years BIGINT NOT NULL,
  bytes_over_three_years BIGINT NOT NULL,
  bytes_undated BIGINT NOT NULL,
  unlisted INTEGER NOT NULL,
  error TEXT,
  UNIQUE (share, path)
))sql";

// One row a load that replaced a share's rows; the key's words come first.
constexpr std::string_view ListingsColumns = R"sql(,
  share TEXT NOT NULL,
  loaded_utc TEXT NOT NULL,
  listed_utc TEXT NOT NULL,
  zone TEXT,
  files BIGINT NOT NULL,
  bytes BIGINT NOT NULL,
  directories BIGINT NOT NULL,
  unlisted_directories BIGINT NOT NULL,
  flagged_lines BIGINT NOT NULL,
  complete INTEGER NOT NULL,
  source TEXT,
  version TEXT
))sql";

// The first name of a file's path below its share, from the directories of depth 1 (the
// files directly in the share root under NULL).
constexpr std::string_view SpaceByTopDirectory = R"sql(
  SELECT share, top_directory, files, bytes
  FROM (SELECT share, substr(path, length(share) + 2) AS top_directory, subtree_files AS files,
               subtree_bytes AS bytes
        FROM directories WHERE depth = 1 AND subtree_files > 0
        UNION ALL
        SELECT share, NULL, files, bytes FROM directories WHERE depth = 0 AND files > 0) AS tops
  ORDER BY share, bytes DESC)sql";

constexpr std::string_view OldestFiles = R"sql(
  SELECT share, path, size_bytes, modified FROM entries
  WHERE kind = 'file' AND modified IS NOT NULL
  ORDER BY modified, path)sql";

constexpr std::string_view SpaceByExtension = R"sql(
  SELECT share, lower(extension) AS extension, count(*) AS files, sum(size_bytes) AS bytes
  FROM entries WHERE kind = 'file'
  GROUP BY share, lower(extension)
  ORDER BY share, bytes DESC)sql";

constexpr std::string_view UnlistedDirectories = R"sql(
  SELECT share, path, error FROM entries WHERE kind = 'error' ORDER BY share, path)sql";

constexpr std::string_view LargestDirectories = R"sql(
  SELECT share, path, depth, subtree_files, subtree_bytes, subtree_directories
  FROM directories ORDER BY subtree_bytes DESC, share, path)sql";

constexpr std::string_view ColdDirectories = R"sql(
  SELECT share, path, depth, subtree_bytes, bytes_over_three_years, newest_utc
  FROM directories WHERE bytes_over_three_years > 0
  ORDER BY bytes_over_three_years DESC, share, path)sql";

// The undated files last, in both engines.
constexpr std::string_view AgeByYear = R"sql(
  SELECT share, substr(modified_utc, 1, 4) AS year, count(*) AS files, sum(size_bytes) AS bytes
  FROM entries WHERE kind = 'file'
  GROUP BY share, substr(modified_utc, 1, 4)
  ORDER BY share, substr(modified_utc, 1, 4) IS NULL, substr(modified_utc, 1, 4))sql";

constexpr std::string_view LargestFiles = R"sql(
  SELECT share, path, size_bytes, modified, modified_utc FROM entries WHERE kind = 'file'
  ORDER BY size_bytes DESC, share, path)sql";

// 256 characters: the most that common copy tools take of a path.
constexpr std::string_view LongPaths = R"sql(
  SELECT share, path, length(path) AS length FROM entries WHERE length(path) > 256
  ORDER BY length(path) DESC, share, path)sql";

constexpr std::string_view EmptyDirectories = R"sql(
  SELECT share, path FROM directories WHERE subdirectories = 0 AND files = 0 AND unlisted = 0
  ORDER BY share, path)sql";

constexpr std::string_view ShareGrowth = R"sql(
  SELECT share, loaded_utc, listed_utc, files, bytes,
         files - lag(files) OVER (PARTITION BY share ORDER BY loaded_utc, id) AS files_change,
         bytes - lag(bytes) OVER (PARTITION BY share ORDER BY loaded_utc, id) AS bytes_change
  FROM listings ORDER BY share, loaded_utc, id)sql";

constexpr std::array<ViewDefinition, 11> Views = {{
    {"space_by_top_directory", SpaceByTopDirectory},
    {"oldest_files", OldestFiles},
    {"space_by_extension", SpaceByExtension},
    {"unlisted_directories", UnlistedDirectories},
    {"largest_directories", LargestDirectories},
    {"cold_directories", ColdDirectories},
    {"age_by_year", AgeByYear},
    {"largest_files", LargestFiles},
    {"long_paths", LongPaths},
    {"empty_directories", EmptyDirectories},
    {"share_growth", ShareGrowth},
}};

}  // namespace

std::string_view EntriesTableBody() noexcept { return EntriesBody; }

std::string EntriesTableBodyUnkeyed() {
  std::string body(EntriesBody);
  constexpr std::string_view Key = ",\n  UNIQUE (share, path)";
  const std::size_t at = body.find(Key);
  return at == std::string::npos ? body : body.erase(at, Key.size());
}

std::string_view EntriesKeyIndex() noexcept {
  return "CREATE UNIQUE INDEX entries_share_path ON entries(share, path)";
}

std::string_view DirectoriesTableBody() noexcept { return DirectoriesBody; }

std::string ListingsTableBody(SqlEngine engine) {
  std::string body = engine == SqlEngine::Sqlite ? "(\n  id INTEGER PRIMARY KEY"
                                                 : "(\n  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
  return body.append(ListingsColumns);
}

std::span<const AddedColumn> EntriesAddedColumns() noexcept { return AddedColumns; }

std::span<const ViewDefinition> InventoryViews() noexcept {
  return std::span<const ViewDefinition>(Views.data(), Views.size());
}

std::string ViewStatements(SqlEngine engine) {
  const std::string_view create =
      engine == SqlEngine::Sqlite ? "CREATE VIEW IF NOT EXISTS " : "CREATE OR REPLACE VIEW ";
  std::string text;
  for (const ViewDefinition& view : InventoryViews()) {
    text.append(create).append(view.Name).append(" AS").append(view.Select).append(";\n");
  }
  return text;
}

}  // namespace unclist
