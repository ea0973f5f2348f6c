# listings-in-parallel: each listing converted to NAME.records, or refused, unreadable or
# failed and set aside in NAME.records.failed, never both; nothing changed for a listing
# whose run is interrupted.
# shellcheck shell=sh source=tests/recipes/lib.sh
# shellcheck disable=SC1003 # backslashes in single quotes are share roots.
. "$(dirname -- "$0")/lib.sh"
# shellcheck source=tests/recipes/outcome.sh
. "$(dirname -- "$0")/outcome.sh"

dir=$work/listings
mkdir -p "$dir/sub dir"
two=$fixtures/two-shares.listing
: > "$work/empty"
# NAME|OUTCOME|EXPECTED|MESSAGE: after the run NAME.records (OUTCOME records) or
# NAME.records.failed (failed) holds EXPECTED and the other is not there (each NAME has a
# stale one from an earlier run), and the listing is named on standard error with MESSAGE;
# or neither is made (none).
cat > "$work/cases" << CASES
a|records|$fixtures/two-shares.expected|
sub dir/b c|records|$fixtures/two-shares.expected|
p|records|$fixtures/projects.expected|
cr|records|$fixtures/two-shares.expected|
blank lines first|records|$fixtures/two-shares.expected|
raw|failed|$work/empty|not converted: not a cleaned listing: run unclist-clean first
empty|failed|$work/empty|not converted: not a cleaned listing: run unclist-clean first
missing|failed|$work/empty|not converted: cannot read it
d|failed|$work/empty|not converted: cannot read it
r|none||not converted: $dir/r.records or $dir/r.records.failed is a directory
CASES
cp "$two" "$dir/a.listing"
cp "$two" "$dir/sub dir/b c.listing"
unclist-clean '\\fs01\projects' < "$fixtures/projects.client" > "$dir/p.listing"
tr -d '\n' < "$two" > "$dir/cr.listing"
{ printf '\r\n\n\r'; cat "$two"; } > "$dir/blank lines first.listing"
cp "$fixtures/projects.client" "$dir/raw.listing"
: > "$dir/empty.listing"
mkdir "$dir/d.listing"
cp "$two" "$dir/r.listing"
mkdir "$dir/r.records"
# Unreadable, where permissions hold (not for root).
cp "$two" "$dir/u.listing"
chmod 000 "$dir/u.listing"
if ! cat "$dir/u.listing" > /dev/null 2>&1; then
  echo "u|failed|$work/empty|not converted: cannot read it" >> "$work/cases"
else
  rm "$dir/u.listing"
fi
: > "$work/names"
while IFS='|' read -r name outcome expected message; do
  printf '%s\0' "$dir/$name.listing" >> "$work/names"
  case $outcome in
    records) echo stale > "$dir/$name.records.failed" ;;
    failed) echo stale > "$dir/$name.records" ;;
  esac
done < "$work/cases"

listings-in-parallel 3 < "$work/names" > "$work/stdout" 2> "$work/stderr"
status=$?
[ "$status" -eq 1 ] || fail "mixed listings: exit status $status"
[ -s "$work/stdout" ] && fail 'mixed listings: wrote on standard output'
named=0
while IFS='|' read -r name outcome expected message; do
  records=$dir/$name.records
  case $outcome in
    records)
      same_file "$name.listing" "$expected" "$records"
      [ -e "$records.failed" ] && fail "$name.listing: a .failed file stayed"
      ;;
    failed)
      same_file "$name.listing: set aside" "$expected" "$records.failed"
      [ -e "$records" ] && fail "$name.listing: NAME.records of an earlier run stayed"
      ;;
    none)
      [ -e "$records.failed" ] && fail "$name.listing: a .failed file"
      ;;
  esac
  if [ -n "$message" ]; then
    named=$((named + 1))
    grep -q -F -x -e "$dir/$name.listing: $message" "$work/stderr" ||
      fail "$name.listing: not named with: $message"
  fi
done < "$work/cases"
[ "$(grep -c -v -e '^listings-in-parallel: ' "$work/stderr")" -eq "$named" ] ||
  fail 'mixed listings: a good listing named as failed'
grep -q -x 'listings-in-parallel: some listings were not converted' "$work/stderr" ||
  fail 'mixed listings: did not say so at the end'
[ -z "$(find "$dir" -name '.*')" ] || fail 'mixed listings: left temporary files'

# As the documentation runs it, from find: every listing good, status 0.
find "$dir" -name '*.listing' -type f ! -name 'p.listing' ! -name 'a.listing' \
  ! -name 'sub dir' -exec rm {} +
find "$dir" -type f -name '*.listing' -print0 | listings-in-parallel 2 2> "$work/stderr"
status=$?
[ "$status" -eq 0 ] || fail "all good: exit status $status"
[ -s "$work/stderr" ] && fail 'all good: said something on standard error'
same_file 'all good: a.listing' "$fixtures/two-shares.expected" "$dir/a.records"

# No listings: nothing run, status 0. A bad JOBS: a usage error.
listings-in-parallel < /dev/null 2> "$work/stderr"
status=$?
[ "$status" -eq 0 ] || fail "no listings: exit status $status"
[ -s "$work/stderr" ] && fail 'no listings: said something on standard error'
listings-in-parallel x < /dev/null 2> /dev/null
[ "$?" -eq 2 ] || fail 'bad JOBS: not a usage error'

# unclist failing as it writes: named with its status, the records so far set aside, the
# NAME.records of an earlier run gone. On a full file system where the test can mount one
# (the listing outside it); else killed as it writes past a file-size limit of one block.
big_listing '\\fs01\big' 5000 > "$work/big.listing"
printf 'f.listing\0' > "$work/f.list"
if small_fs "$work/full"; then
  echo 'unclist failing: on a full file system (a 64 KiB tmpfs)'
  cd "$work/full" || exit 1
  ln -s "$work/big.listing" f.listing
  echo stale > f.records
  run_grouped listings-in-parallel < "$work/f.list" 2> "$work/stderr"
else
  echo 'unclist failing: past a file-size limit (ulimit -f), as no tmpfs can be mounted here'
  mkdir -p "$work/full"
  cd "$work/full" || exit 1
  ln -s "$work/big.listing" f.listing
  echo stale > f.records
  limited 1 listings-in-parallel < "$work/f.list" 2> "$work/stderr"
fi
status=$?
cd "$work" || exit 1
[ "$status" -eq 1 ] || fail "unclist failing: exit status $status"
[ -e "$work/full/f.records" ] && fail 'unclist failing: NAME.records there'
[ -s "$work/full/f.records.failed" ] || fail 'unclist failing: no records set aside'
grep -q -x -e 'f.listing: unclist exited with status [1-9][0-9]*; records set aside in f.records.failed' \
  "$work/stderr" || fail 'unclist failing: not named'
left_behind 'unclist failing' "$work/full" f.listing f.records.failed
release_mounts

# A directory it cannot write in (a read-only mount, so even for root): the records as they were.
mkdir "$work/ro"
cp "$two" "$work/ro/ro.listing"
echo old > "$work/ro/ro.records"
if read_only "$work/ro"; then
  printf '%s\0' "$work/ro/ro.listing" | listings-in-parallel 2> "$work/stderr"
  status=$?
  [ "$status" -eq 1 ] || fail "read-only directory: exit status $status"
  [ "$(cat "$work/ro/ro.records")" = old ] || fail 'read-only directory: records changed'
  grep -q -F -x "$work/ro/ro.listing: not converted: cannot create a file in $work/ro" \
    "$work/stderr" || fail 'read-only directory: not named'
  release_mounts
else
  echo 'SKIP read-only directory: no read-only bind mount can be made here, and root passes over write permission'
fi

# Interrupted, under each shell, by each signal, while two jobs convert (a third listing
# waits): ended by that signal, every job stopped, no temporary file, the records of an
# earlier run as they were and nothing else made.
slow_bin unclist UNCLIST
script=$(command -v listings-in-parallel)
printf '%s\0' one.listing two.listing three.listing > "$work/three"
for shell in $shells; do
  for signal in INT TERM HUP; do
    run=$work/interrupted-$shell-$signal
    mkdir "$run"
    for listing in one two three; do cp "$two" "$run/$listing.listing"; done
    echo old > "$run/one.records"
    stdin=$work/three slow_count=2 interrupt "$signal" "$run" "$shell" "$script" 2
    name="$shell, $signal"
    [ "$status" -eq "$(signal_status "$signal")" ] || fail "$name: exit status $status"
    [ "$(cat "$run/one.records")" = old ] || fail "$name: records of an earlier run changed"
    left_behind "$name" "$run" one.listing two.listing three.listing one.records
  done
done

finish
