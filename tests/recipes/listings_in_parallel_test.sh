# listings-in-parallel: good listings converted, a run unclist ends in failure set aside
# with its status, the shell's own failures (a listing it cannot open) told apart.
# shellcheck shell=sh source=tests/recipes/lib.sh
. "$(dirname -- "$0")/lib.sh"

dir=$work/listings
mkdir -p "$dir/sub dir"
cp "$fixtures/two-shares.listing" "$dir/a.listing"
cp "$fixtures/two-shares.listing" "$dir/sub dir/b c.listing"
clean-listing '\\fs01\projects' < "$fixtures/projects.client" > "$dir/p.listing"
# A directory given as a listing: unclist reads it and ends with status 5.
mkdir "$dir/d.listing"
# Left from an earlier run that failed: goes once a.listing converts.
echo stale > "$dir/a.records.failed"
# Records that could not be created: a records path that is a directory.
cp "$fixtures/two-shares.listing" "$dir/r.listing"
mkdir "$dir/r.records"
set -- "$dir/a.listing" "$dir/sub dir/b c.listing" "$dir/p.listing" "$dir/missing.listing" \
  "$dir/d.listing" "$dir/r.listing"
# Unreadable, where permissions hold (not for root).
cp "$fixtures/two-shares.listing" "$dir/u.listing"
chmod 000 "$dir/u.listing"
if ! cat "$dir/u.listing" > /dev/null 2>&1; then
  set -- "$@" "$dir/u.listing"
  unreadable=yes
fi

printf '%s\0' "$@" | listings-in-parallel 3 > "$work/stdout" 2> "$work/stderr"
status=$?
[ "$status" -eq 1 ] || fail "mixed listings: exit status $status"
[ -s "$work/stdout" ] && fail 'mixed listings: wrote on standard output'

same_file 'a.listing' "$fixtures/two-shares.expected" "$dir/a.records"
same_file 'b c.listing' "$fixtures/two-shares.expected" "$dir/sub dir/b c.records"
same_file 'p.listing' "$fixtures/projects.expected" "$dir/p.records"
[ -e "$dir/a.records.failed" ] && fail 'a stale .failed file stayed'

# The directory: no records file, the records and report set aside, its status named.
[ -e "$dir/d.records" ] && fail 'd.listing: left d.records'
head -n 1 "$dir/d.records.failed" 2> /dev/null | grep -q '^Runtime error 5 at 0x[0-9A-F]\{8\}$' ||
  fail 'd.listing: no report set aside'
said="$dir/d.listing: unclist exited with status 5; records set aside in $dir/d.records.failed"
grep -q -F -x "$said" "$work/stderr" || fail 'd.listing: status 5 not named'

# The shell's own failures: named as such, and never as unclist's status.
for name in missing r ${unreadable:+u}; do
  grep -q -F "$dir/$name.listing: not converted: the shell could not open it or create" \
    "$work/stderr" || fail "$name.listing: the shell's failure not named"
  grep -q -F "$dir/$name.listing: unclist exited" "$work/stderr" &&
    fail "$name.listing: the shell's failure taken for unclist's"
  [ -e "$dir/$name.records.failed" ] && fail "$name.listing: a .failed file"
done
[ -e "$dir/missing.records" ] && fail 'missing.listing: made missing.records'
named=$(grep -c -e ': not converted: ' -e ': unclist exited with status ' "$work/stderr")
[ "$named" -eq $(($# - 3)) ] || fail 'mixed listings: a good listing named as failed'

# As the documentation runs it, from find: every listing good, status 0.
rm -r "$dir/d.listing" "$dir/r.records" "$dir/r.listing" "$dir/u.listing"
find "$dir" -type f -name '*.listing' -print0 | listings-in-parallel 2 2> "$work/stderr"
status=$?
[ "$status" -eq 0 ] || fail "all good: exit status $status"
[ -s "$work/stderr" ] && fail 'all good: said something on standard error'
same_file 'all good: b c.listing' "$fixtures/two-shares.expected" "$dir/sub dir/b c.records"

# No listings: nothing run, status 0.
printf '' | listings-in-parallel 2> "$work/stderr"
status=$?
[ "$status" -eq 0 ] || fail "no listings: exit status $status"
[ -s "$work/stderr" ] && fail 'no listings: said something on standard error'

finish
