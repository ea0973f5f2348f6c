# listing-to-csv and csv-to-sqlite: every path and size lands in the table as it stands in
# the records, sizes as integers; a failed run's report never becomes rows.
# shellcheck shell=sh source=tests/recipes/lib.sh
. "$(dirname -- "$0")/lib.sh"

if ! command -v sqlite3 > /dev/null; then
  echo 'SKIP: sqlite3 is not installed (Debian: apt-get install sqlite3)'
  exit 77
fi

# check_table NAME DATABASE EXPECTED-RECORDS: the table files holds one row per record,
# in order; each path, looked up by itself, has the record's size, an integer.
check_table() {
  sqlite3 "$2" "SELECT path || '|' || size_bytes FROM files ORDER BY rowid" > "$work/rows"
  same_file "$1: rows" "$3" "$work/rows"
  while IFS= read -r record; do
    path=${record%|*} size=${record##*|}
    quoted=$(printf '%s\n' "$path" | sed "s/'/''/g")
    found=$(sqlite3 "$2" "SELECT typeof(size_bytes), size_bytes FROM files WHERE path = '$quoted'")
    [ "$found" = "integer|$((size))" ] || fail "$1: $path: found '$found', not size $size"
  done < "$3"
}

share='\\fs01\projects'
for capture in projects projects-denied; do
  clean-listing "$share" < "$fixtures/$capture.client" 2> /dev/null |
    listing-to-csv "$work/$capture.csv"
  status=$?
  [ "$status" -eq 0 ] || fail "$capture: listing-to-csv exit status $status"
  csv-to-sqlite "$work/$capture.csv" "$work/$capture.db"
  status=$?
  [ "$status" -eq 0 ] || fail "$capture: csv-to-sqlite exit status $status"
  check_table "$capture" "$work/$capture.db" "$fixtures/$capture.expected"
done
# The CSV itself, as a spreadsheet reads it: a header, each path quoted.
head -n 3 "$work/projects.csv" > "$work/head"
cat > "$work/expected" <<'CSV'
path,size_bytes
"\\fs01\projects\readme.txt",6
"\\fs01\projects\.hidden",2
CSV
same_file 'CSV header and first rows' "$work/expected" "$work/head"

# Names that a CSV file must quote, a bar in a name (the split is at the last one), bytes
# of no encoding, a size of 2^44 and leading zeros (a number of bytes all the same).
entry() { printf '  %-35s %s %8s  Tue Dec 22 16:14:19 2026\n' "$1" "$2" "$3"; }
{
  printf '%s\n' '\\srv\d"q,c'
  entry 'a|b.txt' A 5
  entry 'quote " and, comma' A 6
  entry "it's" A 7
  entry "tab${tab}name" A 8
  entry "$(printf '\377\376 bytes')" A 9
  entry '|' A 17592186044416
  entry 'zeros' A 0012
  entry ' leading space' A 10
} > "$work/odd.listing"
listing-to-csv "$work/odd.csv" < "$work/odd.listing" || fail 'odd names: listing-to-csv failed'
csv-to-sqlite "$work/odd.csv" "$work/odd.db" || fail 'odd names: csv-to-sqlite failed'
unclist < "$work/odd.listing" | sed 's/|0012$/|12/' > "$work/expected"
check_table 'odd names' "$work/odd.db" "$work/expected"

# A run that fails (standard input a directory: status 5, then the report): nothing is
# written, the report is shown, and a CSV already there stays as it was.
cp "$work/projects.csv" "$work/kept.csv"
listing-to-csv "$work/kept.csv" < / 2> "$work/stderr"
status=$?
[ "$status" -eq 1 ] || fail "failed run: exit status $status"
same_file 'failed run: the CSV already there' "$work/projects.csv" "$work/kept.csv"
grep -q 'unclist exited with status 5' "$work/stderr" || fail 'failed run: status not named'
grep -q '^Runtime error 5 at 0x' "$work/stderr" || fail 'failed run: report not shown'
listing-to-csv "$work/none.csv" < / 2> /dev/null
[ -e "$work/none.csv" ] && fail 'failed run: made a CSV'

# A CSV that does not load whole (an empty size, a size too big for an integer, a row
# too short): the table files stays as it was, and no loading table is left.
for bad in '"\\s\x",' '"\\s\y",99999999999999999999' '"\\s\z"'; do
  { head -n 2 "$work/projects.csv"; printf '%s\n' "$bad"; } > "$work/bad.csv"
  cp "$work/projects.db" "$work/bad.db"
  csv-to-sqlite "$work/bad.csv" "$work/bad.db" 2> /dev/null
  status=$?
  [ "$status" -eq 1 ] || fail "bad row $bad: exit status $status"
  check_table "bad row $bad" "$work/bad.db" "$fixtures/projects.expected"
  tables=$(sqlite3 "$work/bad.db" "SELECT name FROM sqlite_master WHERE type = 'table'")
  [ "$tables" = files ] || fail "bad row $bad: tables $tables"
done

# Loading again replaces the table.
csv-to-sqlite "$work/odd.csv" "$work/projects.db" || fail 'reload: csv-to-sqlite failed'
check_table 'reload' "$work/projects.db" "$work/expected"

finish
