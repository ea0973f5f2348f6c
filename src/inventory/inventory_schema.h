// The inventory database's tables and views as SQL text that both engines run: sqlite
// (inventory_database.h) and PostgreSQL, which hold the same tables, columns and views.
//
// The text keeps to what both dialects read alike: BIGINT and TEXT columns, substr,
// length, lower, coalesce, window functions; no instr, no date functions in a view. The
// one difference, the key of the table listings, is a word each engine picks. A view's
// rows are in the order its definition gives, NULLs placed alike in both engines.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace unclist {

enum class SqlEngine { Sqlite, Postgres };

// The columns and constraints of each table, for "CREATE TABLE [IF NOT EXISTS] NAME" + body.
std::string_view EntriesTableBody() noexcept;
std::string_view DirectoriesTableBody() noexcept;
std::string ListingsTableBody(SqlEngine engine);

// The table entries with its key, UNIQUE (share, path), as an index of its own, built
// after the first load of a new table (sorting the rows once is faster than keeping a tree
// in order row by row); the body without the key, and the index.
std::string EntriesTableBodyUnkeyed();
std::string_view EntriesKeyIndex() noexcept;

// The columns the table entries gained last, in their order: a table without them is of
// an earlier layout, and gains them by ALTER TABLE ADD COLUMN.
struct AddedColumn {
  std::string_view Name;
  std::string_view Type;
};
std::span<const AddedColumn> EntriesAddedColumns() noexcept;

// A view: its name and the SELECT it is made of.
struct ViewDefinition {
  std::string_view Name;
  std::string_view Select;
};

// Every view, in the order they are made.
std::span<const ViewDefinition> InventoryViews() noexcept;

// "CREATE VIEW IF NOT EXISTS name AS select" for each view (sqlite), or "CREATE OR
// REPLACE VIEW" (PostgreSQL), one statement after another.
std::string ViewStatements(SqlEngine engine);

}  // namespace unclist
