# unclist-clean in the pipeline a user runs: a share client's output, cleaned, then
# converted by unclist, gives the records the captures' .expected files hold, in every
# line-end form; an already clean listing keeps its records; share roots are written
# verbatim into every record.
# shellcheck shell=sh source=tests/recipes/lib.sh
# shellcheck disable=SC1003 # backslashes in single quotes are share roots.
. "$(dirname -- "$0")/../recipes/lib.sh"

share='\\fs01\projects'

for capture in projects projects-denied; do
  for form in lf crlf cr; do
    in_form "$form" < "$fixtures/$capture.client" > "$work/input"
    unclist-clean "$share" < "$work/input" 2> /dev/null | unclist > "$work/records"
    same_file "$capture, $form: records" "$fixtures/$capture.expected" "$work/records"
  done
done

# An already clean listing with its own share headers, with a share root given or not
# (the listing's own header comes after it and wins).
for form in lf crlf cr; do
  tr -d '\r' < "$fixtures/two-shares.listing" | in_form "$form" > "$work/input"
  unclist-clean < "$work/input" | unclist > "$work/records"
  same_file "two-shares, $form" "$fixtures/two-shares.expected" "$work/records"
  unclist-clean "$share" < "$work/input" | unclist > "$work/records"
  same_file "two-shares, $form, share root" "$fixtures/two-shares.expected" "$work/records"
done

# Two captures in a row, a blank line after each summary: both summaries go, every entry
# stays.
{
  printf '%s\n' "$share"
  cat "$fixtures/projects.client"
  echo
  printf '%s\n' '\\fs02\projects'
  cat "$fixtures/projects.client"
  echo
} | unclist-clean | unclist > "$work/records"
{
  cat "$fixtures/projects.expected"
  sed 's/^\\\\fs01\\/\\\\fs02\\/' "$fixtures/projects.expected"
} > "$work/expected"
same_file 'two captures: records' "$work/expected" "$work/records"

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
