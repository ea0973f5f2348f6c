# unclist-clean in the pipeline a user runs: a share client's output, cleaned, then
# converted by unclist, gives the records the captures' .expected files hold, in every
# line-end form; an already clean listing keeps its records; share roots are written
# verbatim into every record.
# shellcheck shell=sh source=tests/lib.sh
# shellcheck disable=SC1003 # backslashes in single quotes are share roots.
. "$(dirname -- "$0")/../lib.sh"

share='\\fs01\projects'

for capture in projects projects-denied; do
  for form in lf crlf cr; do
    in_form "$form" < "$fixtures/$capture.client" > "$work/input"
    unclist-clean "$share" < "$work/input" 2> /dev/null | unclist > "$work/records"
    same_file "$capture, $form: records" "$fixtures/$capture.expected" "$work/records"
  done
done

# An already clean listing with its own share headers, with a share root given or not
# (the listing's own header comes after it and wins), keeps its records. One share's
# output holds one share, so the second share's header is named, with the status 1.
second=$(grep -n '^\\\\' "$fixtures/two-shares.listing" | sed -n 2p | cut -d: -f1)
for form in lf crlf cr; do
  tr -d '\r' < "$fixtures/two-shares.listing" | in_form "$form" > "$work/input"
  for root in '' '\\fs01\archive'; do
    status=0
    unclist-clean ${root:+"$root"} < "$work/input" > "$work/listing" 2> "$work/err" || status=$?
    [ "$status" -eq 1 ] || fail "two-shares, $form, root '$root': exit status $status"
    unclist < "$work/listing" > "$work/records"
    same_file "two-shares, $form, root '$root'" "$fixtures/two-shares.expected" "$work/records"
    grep -q "line $second: .*fs01.public is the header of another share than" "$work/err" ||
      fail "two-shares, $form, root '$root': the second share's header not named: $(cat "$work/err")"
  done
done

# Two captures in a row, a blank line after each summary: both summaries go, every entry
# stays; the second share's header is named.
{
  printf '%s\n' "$share"
  cat "$fixtures/projects.client"
  echo
  printf '%s\n' '\\fs02\projects'
  cat "$fixtures/projects.client"
  echo
} | unclist-clean 2> "$work/err" | unclist > "$work/records"
{
  cat "$fixtures/projects.expected"
  sed 's/^\\\\fs01\\/\\\\fs02\\/' "$fixtures/projects.expected"
} > "$work/expected"
same_file 'two captures: records' "$work/expected" "$work/records"
grep -q 'fs02.projects is the header of another share than' "$work/err" ||
  fail "two captures: the second share's header not named: $(cat "$work/err")"

# A capture, then the same capture again (a listing retried onto the same output): the
# second listing's lines are left out, and no record is made twice.
{
  cat "$fixtures/projects.client"
  echo
  cat "$fixtures/projects.client"
} | unclist-clean "$share" 2> "$work/err" | unclist > "$work/records"
same_file 'a capture twice: records' "$fixtures/projects.expected" "$work/records"
grep -q "the listing's own \".\" entry in one directory again" "$work/err" ||
  fail "a capture twice: the listing's second start not named: $(cat "$work/err")"

# The share root leads every record, byte for byte.
for root in '\\srv\new' '\\srv\a b' '\\s\t' '\\-n\-e' '\\%s\%d' '\\s\c0101'; do
  printf '  %-35s N %8s  Tue Dec 22 16:14:19 2026\n' x.txt 7 | unclist-clean "$root" | unclist > "$work/records"
  printf '%s\\x.txt|7\n' "$root" > "$work/expected"
  same_file "share root $root" "$work/expected" "$work/records"
done

# A reader that goes away ends it with the broken pipe's status.
awk 'BEGIN { for (i = 0; i < 40000; i++) printf "  f%d.txt   N  5  Tue Dec 22 16:14:19 2026\n", i }' \
  > "$work/input"
{
  unclist-clean "$share" < "$work/input" 2> /dev/null
  echo "$?" > "$work/status"
} | head -n 1 > /dev/null
[ "$(cat "$work/status")" -eq 141 ] || fail "a reader gone: exit status $(cat "$work/status")"

finish
