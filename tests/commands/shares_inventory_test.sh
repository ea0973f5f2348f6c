# unclist-shares --sqlite DB and --csv DIR: each share that ends complete, with gaps or
# without, filed as unclist-inventory files the same client output, from the one listing
# the run made of it (the client called once a share, kept listings or not); a failed
# share's rows left as they were; an inventory that cannot be filed named, RECORDS written
# all the same, and the status 2; nothing left beside RECORDS, DB or the CSVs.
#
#   sh shares_inventory_test.sh FIXTURES-DIR, with unclist-shares, unclist and
#   unclist-inventory first on PATH
# shellcheck shell=sh disable=SC1003 # backslashes in single quotes are share roots.
# shellcheck source=tests/lib.sh
. "$(dirname -- "$0")/../lib.sh"
recipes=$(cd "$(dirname -- "$0")/../recipes" && pwd)
command -v unclist-shares > /dev/null || { echo 'unclist-shares is not on PATH'; exit 1; }
command -v sqlite3 > /dev/null || { echo 'SKIP: no sqlite3 to read the database back'; exit 77; }
shares_runs_here

# A stand-in client that counts its calls, one line a share in $work/calls, over the
# captures in the directory $work/client (projects: complete; denied: with gaps).
mkdir "$work/client"
cp "$fixtures/projects.client" "$fixtures/projects-denied.client" "$work/client"
# shellcheck disable=SC2016 # the stand-in's own $1.
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/calls"\nexec sh "%s/stand-in-client" "%s/client" "$1"\n' \
  "$work" "$recipes" "$work" > "$work/counting-client"
chmod +x "$work/counting-client"
LIST_SHARE=$work/counting-client
export LIST_SHARE
complete='\\fs01\projects' gaps='\\fs02\denied'

# What unclist-inventory gives for the same client outputs, run by hand.
mkdir "$work/reference"
unclist-inventory --sqlite "$work/reference/db" "$complete" < "$fixtures/projects.client" 2> /dev/null
unclist-inventory --sqlite "$work/reference/db" "$gaps" < "$fixtures/projects-denied.client" 2> /dev/null
unclist-inventory --csv "$complete" < "$fixtures/projects.client" > "$work/reference/complete.csv" 2> /dev/null
unclist-inventory --csv "$gaps" < "$fixtures/projects-denied.client" > "$work/reference/gaps.csv" 2> /dev/null
rows() {
  sqlite3 "$1" "SELECT * FROM entries ORDER BY share, path" > "$2"
}
rows "$work/reference/db" "$work/reference/rows"
sqlite3 "$work/reference/db" "SELECT share FROM entries" > "$work/reference/shares"
[ -s "$work/reference/rows" ] || fail 'the reference database holds no rows'

# run NAME EXPECTED-STATUS ARG...: unclist-shares ARG... in $work/NAME, the calls counted.
run() {
  name=$1 expected_status=$2
  shift 2
  mkdir -p "$work/$name/csv"
  : > "$work/calls"
  (cd "$work/$name" && unclist-shares "$@" > stdout 2> stderr)
  status=$?
  [ "$status" -eq "$expected_status" ] || { fail "$name: exit status $status"; cat "$work/$name/stderr"; }
}

# called NAME COUNT: each share's client was called COUNT times in all.
called() {
  for root in "$complete" "$gaps"; do
    count=$(grep -c -x -F -e "$root" "$work/calls")
    [ "$count" -eq "$2" ] || fail "$1: the client was called $count times for $root"
  done
}

# Two shares, one complete and one with gaps, into one database and a CSV each; with the
# listings kept, and without (spooled beside RECORDS, and gone after).
for keep in none kept; do
  name=filed-$keep
  mkdir -p "$work/$name/kept"
  if [ "$keep" = kept ]; then set -- --keep-listings kept; else set --; fi
  run "$name" 1 "$@" --sqlite db --csv csv all.records "$complete" "$gaps"
  called "$name" 1
  grep -q 'unclist-inventory' "$work/$name/stderr" && fail "$name: the inventory's own messages shown"
  rows "$work/$name/db" "$work/$name.rows"
  same_file "$name: the rows filed" "$work/reference/rows" "$work/$name.rows"
  same_file "$name: the complete share's CSV" "$work/reference/complete.csv" "$work/$name/csv/fs01,projects.csv"
  same_file "$name: the CSV of the share with gaps" "$work/reference/gaps.csv" "$work/$name/csv/fs02,denied.csv"
  only_files "$name" "$work/$name" all.records db csv kept stdout stderr
  only_files "$name: the CSVs" "$work/$name/csv" fs01,projects.csv fs02,denied.csv
done

# --resume: the kept listings that are whole feed the database and the CSVs as a listing
# would, with no client called for them; a share that fails again is not filed.
mkdir -p "$work/resumed/kept"
run resumed 3 --keep-listings kept all.records "$complete" "$gaps" '\\fs03\nosuch'
run resumed 3 --keep-listings kept --resume --sqlite db --csv csv all.records "$complete" "$gaps" '\\fs03\nosuch'
for root in "$complete" "$gaps"; do
  [ "$(grep -c -x -F -e "$root" "$work/calls")" -eq 0 ] || fail "resumed: the client called for $root"
done
grep -q -x -F -e '\\fs03\nosuch' "$work/calls" || fail 'resumed: the failed share not listed again'
rows "$work/resumed/db" "$work/resumed.rows"
same_file 'resumed: the rows filed' "$work/reference/rows" "$work/resumed.rows"
same_file 'resumed: the complete share'"'"'s CSV' "$work/reference/complete.csv" "$work/resumed/csv/fs01,projects.csv"
same_file 'resumed: the CSV of the share with gaps' "$work/reference/gaps.csv" "$work/resumed/csv/fs02,denied.csv"
only_files 'resumed: the CSVs' "$work/resumed/csv" fs01,projects.csv fs02,denied.csv

# A share that fails its first try and is listed again (--retries) is filed from its
# last try's output alone, with nothing of the first try left beside RECORDS.
flaky='\\fs01\flaky'
LIST_SHARE="sh $(cd "$(dirname -- "$0")" && pwd)/counted-client $fixtures $work/flaky-calls"
run retried 0 --retries 1 --sqlite db all.records "$flaky"
LIST_SHARE=$work/counting-client
[ "$(grep -c -x -F -e "$flaky" "$work/flaky-calls")" -eq 2 ] || fail 'retried: not listed twice'
unclist-inventory --sqlite "$work/reference/flaky.db" "$flaky" < "$fixtures/projects.client" 2> /dev/null
rows "$work/reference/flaky.db" "$work/reference/flaky.rows"
rows "$work/retried/db" "$work/retried.rows"
same_file 'retried: the rows filed' "$work/reference/flaky.rows" "$work/retried.rows"
only_files retried "$work/retried" all.records db csv stdout stderr

# An estate at scale: 200 shares from --shares-from under -j 32, kept, filed and summed
# up in one run: every share listed once, its records in the order of the list, its
# listing and outcome kept, a summary row and its rows in the database for each.
dir=$work/estate
mkdir -p "$dir/kept"
: > "$dir/roots" && : > "$dir/expected" && : > "$dir/want.rows"
reference_count=$(grep -c -F -x -e "$complete" "$work/reference/shares")
for share in $(seq 1 200); do
  root="\\\\fs$share\\projects"
  printf '%s\n' "$root" >> "$dir/roots"
  sed "s/^\\\\\\\\fs01\\\\projects\\\\/\\\\\\\\fs$share\\\\projects\\\\/" "$fixtures/projects.expected" >> "$dir/expected"
  printf '%s|%s\n' "$root" "$reference_count" >> "$dir/want.rows"
done
run estate 0 -j 32 --shares-from roots --keep-listings kept --sqlite db --summary summary.csv all.records
[ "$(wc -l < "$work/calls")" -eq 200 ] || fail "estate: $(wc -l < "$work/calls") calls of the client for 200 shares"
[ "$(sort -u "$work/calls" | wc -l)" -eq 200 ] || fail 'estate: a share listed twice'
same_file 'estate: RECORDS' "$dir/expected" "$dir/all.records"
[ "$(find "$dir/kept" -name '*.outcome' | wc -l)" -eq 200 ] || fail 'estate: not 200 outcomes kept'
[ "$(grep -c ',complete,' "$dir/summary.csv")" -eq 200 ] || fail 'estate: not 200 complete rows in the summary'
[ "$(wc -l < "$dir/summary.csv")" -eq 201 ] || fail 'estate: not a header and 200 rows in the summary'
sqlite3 "$dir/db" 'SELECT share, count(path) FROM entries GROUP BY share' | LC_ALL=C sort > "$dir/rows"
LC_ALL=C sort "$dir/want.rows" > "$dir/want.sorted"
same_file 'estate: the rows filed per share' "$dir/want.sorted" "$dir/rows"
only_files estate "$dir" all.records db csv kept roots summary.csv expected want.rows want.sorted rows stdout stderr

# A failed share (its listing cut short) keeps the rows it had, and its CSV; the other
# share is filed anew.
head -n 6 "$fixtures/projects.client" > "$work/client/projects.client"
cp "$work/filed-none/csv/fs01,projects.csv" "$work/old.csv"
run filed-none 3 --sqlite db --csv csv all.records "$complete" "$gaps"
called 'a failed share' 1
rows "$work/filed-none/db" "$work/failed.rows"
same_file 'a failed share: the rows' "$work/reference/rows" "$work/failed.rows"
same_file 'a failed share: its CSV' "$work/old.csv" "$work/filed-none/csv/fs01,projects.csv"
cp "$fixtures/projects.client" "$work/client/projects.client"

# An inventory that cannot be filed (the database is not one) is named after its share;
# RECORDS is written all the same, the status is 2 and the summary row says why.
mkdir "$work/unfiled"
echo 'not a database' > "$work/unfiled/db"
run unfiled 2 --sqlite db --summary summary.csv all.records "$complete"
[ -s "$work/unfiled/all.records" ] || fail 'an inventory not filed: RECORDS not written'
grep -q -F 'unclist-shares: \\fs01\projects: not filed: unclist-inventory exited with status 2 in db' \
  "$work/unfiled/stderr" || fail 'an inventory not filed: not named'
grep -q -F 'not filed: unclist-inventory exited with status 2' "$work/unfiled/summary.csv" ||
  fail 'an inventory not filed: not in the summary'
[ "$(cat "$work/unfiled/db")" = 'not a database' ] || fail 'an inventory not filed: the file changed'
only_files unfiled "$work/unfiled" all.records db csv summary.csv stdout stderr

# The options checked before a client starts.
for case in "--csv|nowhere" "--sqlite|csv" "--sqlite|"; do
  option=${case%%|*} value=${case#*|}
  run "usage${option}" 2 "$option" "$value" all.records "$complete"
  [ -s "$work/calls" ] && fail "$option '$value': a client started"
done

finish
