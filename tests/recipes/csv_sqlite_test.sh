# listing-to-csv and csv-to-sqlite: every path and size lands in the table as it stands in
# the records, sizes as integers; a failed run's report never becomes rows; a refused or
# failed or interrupted run leaves the CSV and the table as they were; no name is run.
# shellcheck shell=sh source=tests/recipes/lib.sh
# shellcheck disable=SC1003 # backslashes in single quotes are share roots.
. "$(dirname -- "$0")/lib.sh"
# shellcheck source=tests/recipes/outcome.sh
. "$(dirname -- "$0")/outcome.sh"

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
  unclist-clean "$share" < "$fixtures/$capture.client" 2> /dev/null |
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

# The database as loaded from the capture, for the cases below.
cp "$work/projects.db" "$work/good.db"

# listing-to-csv refusing or failing, each with a good CSV already there: status 1, the
# reason on standard error, the CSV as it was, no temporary file. INPUT|MESSAGE: a
# client's raw output; an empty input; an unclist-clean that refused its root (given in
# double quotes, the shell leaves one backslash) and wrote nothing; standard input a
# directory, or closed; unclist failing after some records (a stand-in that ends as the
# real one does after a failed read), whose report is shown and never becomes rows.
unclist-clean "\\srv\data" < "$fixtures/projects.client" > "$work/upstream" 2> /dev/null
[ "$?" -eq 2 ] || fail 'unclist-clean took a root of one backslash'
mkdir "$work/kept"
cp "$work/projects.csv" "$work/kept/kept.csv"
slow_bin unclist UNCLIST failing-unclist
while IFS='|' read -r input message; do
  case $input in
    closed) run_grouped listing-to-csv "$work/kept/kept.csv" <&- 2> "$work/stderr" ;;
    failing) run_grouped env "PATH=$slow_path" listing-to-csv "$work/kept/kept.csv" \
      < "$work/odd.listing" 2> "$work/stderr" ;;
    *) run_grouped listing-to-csv "$work/kept/kept.csv" < "$input" 2> "$work/stderr" ;;
  esac
  status=$?
  [ "$status" -eq 1 ] || fail "$input: listing-to-csv exit status $status"
  grep -q -F -x "listing-to-csv: $message; $work/kept/kept.csv not written" "$work/stderr" ||
    fail "$input: did not say: $message"
  same_file "$input: the CSV already there" "$work/projects.csv" "$work/kept/kept.csv"
  left_behind "$input" "$work/kept" kept.csv
done << CASES
$fixtures/projects.client|not a cleaned listing: run unclist-clean first
/dev/null|not a cleaned listing: run unclist-clean first
$work/upstream|not a cleaned listing: run unclist-clean first
/|cannot read standard input
closed|cannot read standard input
failing|unclist exited with status 5
CASES
grep -q '^Runtime error 5 at 0x' "$work/stderr" || fail 'unclist failing: report not shown'
grep -q '|' "$work/stderr" && fail 'unclist failing: records shown as the report'
# Downstream of the failed run, the table keeps the rows of the CSV that stayed.
csv-to-sqlite "$work/kept/kept.csv" "$work/kept.db" || fail 'kept CSV: csv-to-sqlite failed'
check_table 'kept CSV' "$work/kept.db" "$fixtures/projects.expected"

# csv-to-sqlite on names and CSVs of every kind, in a directory of its own with a
# database whose table holds the projects rows. NAME;CSV;STATUS;MESSAGE: a CSV name that
# .import would run as a command, one that sqlite3 would take for an option (both load);
# names it cannot quote; a CSV without its header line, an empty one, a missing one (the
# table as it was).
nl='
'
while IFS=';' read -r name csv expected_status message; do
  case $name in
    newline) name="new${nl}line.csv" ;;
  esac
  rm -rf "$work/names"
  mkdir "$work/names"
  cp "$work/good.db" "$work/names/files.db"
  case $csv in
    odd) cp "$work/odd.csv" "$work/names/$name" ;;
    headless) tail -n +2 "$work/odd.csv" > "$work/names/$name" ;;
    empty) : > "$work/names/$name" ;;
  esac
  (cd "$work/names" && exec csv-to-sqlite "$name" files.db) 2> "$work/stderr"
  status=$?
  [ "$status" -eq "$expected_status" ] || fail "$name: csv-to-sqlite exit status $status"
  [ -z "$message" ] || grep -q -F -e "$message" "$work/stderr" || fail "$name: did not say: $message"
  [ -e "$work/names/pwned.txt" ] && fail "$name: ran a command from the name"
  if [ "$status" -eq 0 ]; then
    check_table "$name" "$work/names/files.db" "$work/expected"
  else
    check_table "$name" "$work/names/files.db" "$fixtures/projects.expected"
  fi
done << 'CASES'
|echo INJECTED > pwned.txt #.csv;odd;0;
-init.csv;odd;0;
it's.csv;odd;2;must hold no single quote and no line end
newline;odd;2;must hold no single quote and no line end
headless.csv;headless;1;does not begin with the header line path,size_bytes
empty.csv;empty;1;does not begin with the header line path,size_bytes
missing.csv;missing;1;cannot read missing.csv
CASES
# Database names that sqlite3 would take for an option or a URI are files like any other.
for name in -x.db file:y.db; do
  (cd "$work/names" && exec csv-to-sqlite "$work/odd.csv" "$name") ||
    fail "$name: csv-to-sqlite failed"
  check_table "$name" "$work/names/$name" "$work/expected"
done

# A CSV that does not load whole (an empty size, a size too big for an integer, a row
# too short): the table files stays as it was, and no loading table is left.
for bad in '"\\s\x",' '"\\s\y",99999999999999999999' '"\\s\z"'; do
  { head -n 2 "$work/projects.csv"; printf '%s\n' "$bad"; } > "$work/bad.csv"
  cp "$work/good.db" "$work/bad.db"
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


# A full file system, where the test can mount one (the CSV and listing outside it): no
# CSV replaced or table changed, no database made, nothing left. Else a file-size limit.
big_listing '\\fs01\big' 5000 > "$work/big.listing"
listing-to-csv "$work/big.csv" < "$work/big.listing" || fail 'big listing: listing-to-csv failed'
if small_fs "$work/full"; then
  echo 'full file system: a 64 KiB tmpfs'
  limit=
else
  echo 'full file system: a file-size limit (ulimit -f), as no tmpfs can be mounted here'
  mkdir -p "$work/full"
  limit=64
fi
cp "$work/projects.csv" "$work/full/kept.csv"
cp "$work/good.db" "$work/full/kept.db"
limited "${limit:-unlimited}" listing-to-csv "$work/full/kept.csv" < "$work/big.listing" \
  2> "$work/stderr"
status=$?
[ "$status" -eq 1 ] || fail "full file system: listing-to-csv exit status $status"
same_file 'full file system: the CSV already there' "$work/projects.csv" "$work/full/kept.csv"
limited "${limit:-unlimited}" csv-to-sqlite "$work/big.csv" "$work/full/kept.db" \
  2> "$work/stderr"
status=$?
[ "$status" -eq 1 ] || fail "full file system: csv-to-sqlite exit status $status"
check_table 'full file system' "$work/full/kept.db" "$fixtures/projects.expected"
limited "${limit:-unlimited}" csv-to-sqlite "$work/big.csv" "$work/full/new.db" \
  2> "$work/stderr"
status=$?
[ "$status" -eq 1 ] || fail "full file system: csv-to-sqlite to a new database: exit status $status"
left_behind 'full file system' "$work/full" kept.csv kept.db
release_mounts

# A read-only directory (a read-only mount, so even for root): the CSV and the table as they were.
mkdir "$work/ro"
cp "$work/projects.csv" "$work/ro/kept.csv"
cp "$work/good.db" "$work/ro/kept.db"
if read_only "$work/ro"; then
  listing-to-csv "$work/ro/kept.csv" < "$work/odd.listing" 2> "$work/stderr"
  status=$?
  [ "$status" -eq 1 ] || fail "read-only directory: listing-to-csv exit status $status"
  grep -q -F "cannot create a file in $work/ro" "$work/stderr" ||
    fail 'read-only directory: listing-to-csv did not say so'
  same_file 'read-only directory: the CSV' "$work/projects.csv" "$work/ro/kept.csv"
  csv-to-sqlite "$work/odd.csv" "$work/ro/kept.db" 2> "$work/stderr"
  status=$?
  [ "$status" -eq 1 ] || fail "read-only directory: csv-to-sqlite exit status $status"
  check_table 'read-only directory' "$work/ro/kept.db" "$fixtures/projects.expected"
  release_mounts
else
  echo 'SKIP read-only directory: no read-only bind mount can be made here, and root passes over write permission'
fi

# Interrupted, under each shell, by each signal: listing-to-csv while unclist converts,
# csv-to-sqlite with its transaction open just before COMMIT, into a database there and a
# new one. Ended by that signal, every stage stopped, no temporary file or journal left,
# the CSV and the table as they were, no database made.
to_csv=$(command -v listing-to-csv)
to_sqlite=$(command -v csv-to-sqlite)
for shell in $shells; do
  for signal in INT TERM HUP; do
    name="$shell, $signal"
    run=$work/interrupted-$shell-$signal
    mkdir "$run"
    cp "$work/projects.csv" "$run/kept.csv"
    cp "$work/good.db" "$run/kept.db"
    slow_bin unclist UNCLIST
    stdin=$work/odd.listing interrupt "$signal" "$run" "$shell" "$to_csv" kept.csv
    [ "$status" -eq "$(signal_status "$signal")" ] || fail "$name: listing-to-csv exit status $status"
    same_file "$name: the CSV" "$work/projects.csv" "$run/kept.csv"
    slow_bin sqlite3 SQLITE3
    for db in kept.db new.db; do
      interrupt "$signal" "$run" "$shell" "$to_sqlite" "$work/odd.csv" "$db"
      [ "$status" -eq "$(signal_status "$signal")" ] ||
        fail "$name: csv-to-sqlite into $db: exit status $status"
    done
    check_table "$name" "$run/kept.db" "$fixtures/projects.expected"
    left_behind "$name" "$run" kept.csv kept.db
  done
done

finish
