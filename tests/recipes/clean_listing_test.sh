# clean-listing: the client's own lines go, every other line stays, in every line-end
# form, and the records are the ones the captures' .expected files hold.
# shellcheck shell=sh source=tests/recipes/lib.sh
# shellcheck disable=SC1003 # backslashes in single quotes are share roots.
. "$(dirname -- "$0")/lib.sh"

share='\\fs01\projects'
summary="$tab${tab}264212084 blocks of size 1024. 80964524 blocks available"
denied='NT_STATUS_ACCESS_DENIED listing \Private\*'
denied_note="clean-listing: the client could not list a directory: $denied"

# run_clean NAME INPUT EXPECTED-OUT EXPECTED-ERR [ARG]: clean-listing [ARG] < INPUT exits
# 0 and writes exactly EXPECTED-OUT on standard output and EXPECTED-ERR on standard error.
run_clean() {
  name=$1 input=$2 expected_out=$3 expected_err=$4
  shift 4
  clean-listing "$@" < "$input" > "$work/out" 2> "$work/err"
  status=$?
  [ "$status" -eq 0 ] || fail "$name: exit status $status"
  same_file "$name: listing" "$expected_out" "$work/out"
  same_file "$name: standard error" "$expected_err" "$work/err"
}

# The captures in all three line-end forms, with and without a line end after the last
# line. The listing written is the share header, then the capture without the summary and
# error lines (named here as fixed lines, not patterns), LF-ended; the records are the
# .expected ones.
: > "$work/no-err"
printf '%s\n' "$denied_note" > "$work/denied-err"
for capture in projects projects-denied; do
  {
    printf '%s\n' "$share"
    grep -v -x -F -e "$summary" -e "$denied" "$fixtures/$capture.client"
  } > "$work/$capture.clean"
  case $capture in
    projects) err=$work/no-err ;;
    *) err=$work/denied-err ;;
  esac
  for form in lf crlf cr; do
    for last in ended unended; do
      name="$capture, $form, last line $last"
      if [ "$last" = ended ]; then
        in_form "$form" < "$fixtures/$capture.client" > "$work/input"
      else
        printf '%s' "$(cat "$fixtures/$capture.client")" | in_form "$form" > "$work/input"
      fi
      run_clean "$name" "$work/input" "$work/$capture.clean" "$err" "$share"
      clean-listing "$share" < "$work/input" 2> /dev/null | unclist > "$work/records"
      same_file "$name: records" "$fixtures/$capture.expected" "$work/records"
    done
  done
done

# An already clean listing, with its own share headers: the same records, in every form,
# with a share root given or not (the listing's own header comes after it and wins).
for form in lf crlf cr; do
  tr -d '\r' < "$fixtures/two-shares.listing" | in_form "$form" > "$work/input"
  for arg in none share; do
    name="two-shares, $form, share root $arg"
    if [ "$arg" = none ]; then
      clean-listing < "$work/input" > "$work/out" 2> "$work/err"
    else
      clean-listing "$share" < "$work/input" > "$work/out" 2> "$work/err"
    fi
    status=$?
    [ "$status" -eq 0 ] || fail "$name: exit status $status"
    same_file "$name: standard error" "$work/no-err" "$work/err"
    unclist < "$work/out" > "$work/records"
    same_file "$name: records" "$fixtures/two-shares.expected" "$work/records"
  done
done
# Its lines come out as they went in, only LF-ended.
clean-listing < "$fixtures/two-shares.listing" > "$work/out"
tr -d '\r' < "$fixtures/two-shares.listing" > "$work/expected"
same_file 'two-shares passes line for line' "$work/expected" "$work/out"

# Single lines: each case is a line, what clean-listing does with it, and why. The input
# is the line between two entry lines, LF-ended; the output must be the input, or the
# input without that line.
entry() { printf '  %-35s %s %8s  Tue Dec 22 16:14:19 2026' "$1" "$2" "$3"; }
while IFS='|' read -r verdict line why; do
  line=$(printf '%b' "$line")
  {
    entry before.txt N 1
    echo
    printf '%s\n' "$line"
    entry after.txt N 2
    echo
  } > "$work/input"
  if [ "$verdict" = drop ]; then
    grep -v -x -F -e "$line" "$work/input" > "$work/expected"
  else
    cp "$work/input" "$work/expected"
  fi
  clean-listing < "$work/input" > "$work/out" 2> /dev/null
  status=$?
  [ "$status" -eq 0 ] || fail "$why: exit status $status"
  same_file "$why" "$work/expected" "$work/out"
done <<'EOF'
drop|\t\t1 blocks of size 512. 0 blocks available|the summary line
drop|\t\t264212084 blocks of size 1024. 80964524 blocks available|the summary line as captured
drop|NT_STATUS_ACCESS_DENIED listing \\Private\\*|an error line
drop|NT_STATUS_OBJECT_NAME_NOT_FOUND listing \\*|an error line for the share's root
drop|NT_STATUS_IO_TIMEOUT listing \\a b\\c\\*|an error line, spaces in its pattern
keep|  NT_STATUS_x listing y  N  5  Tue Dec 22 16:14:19 2026|an entry named like an error line
keep|  NT_STATUS_ACCESS_DENIED listing \\P\\*  N  5  Tue Dec 22 16:14:19 2026|an error line's entry
keep|  \t\t1 blocks of size 512. 0 blocks available  N  5  Tue Dec 22 16:14:19 2026|a summary's entry
keep|\\NT_STATUS_ACCESS_DENIED listing \\Private\\*|a directory header named like an error line
keep|\\\\srv\\NT_STATUS_X listing \\a|a share header named like an error line
keep|\\\\srv\\data  |a share header with trailing spaces
keep|\\Team Docs\\  |a directory header with trailing spaces
keep|\t1 blocks of size 512. 0 blocks available|one tab only
keep|\t\t\t1 blocks of size 512. 0 blocks available|three tabs
keep|\t\t1 blocks of size 512. 0 blocks available |a space after the summary
keep|\t\t1 blocks of size 512. 0 blocks available.|more after the summary
keep|\t\t1 blocks of size 512, 0 blocks available|a comma for the full stop
keep|\t\tx blocks of size 512. 0 blocks available|a letter for the count
keep|\t\t blocks of size 512. 0 blocks available|no digits for the count
keep|\t\t1 blocks of size 512.  blocks available|no digits for the blocks available
keep|\t\t1 blocks of size . 0 blocks available|no digits for the block size
keep|  \t\t1 blocks of size 512. 0 blocks available|an indented summary
keep|NT_STATUS_ACCESS_DENIED listing Private|an error pattern without its backslash
keep|nt_status_access_denied listing \\Private\\*|a status word in lower case
keep|NT_STATUS_ACCESS_DENIED  listing \\Private\\*|two spaces before listing
keep|NT_STATUS_ACCESS_DENIED|a status word alone
keep| NT_STATUS_ACCESS_DENIED listing \\Private\\*|an error line indented by one space
keep||an empty line
keep|\0377\0376 non-UTF-8 bytes \01\0177|bytes of no encoding
EOF

# Across a capture, lines around the client's own: a blank line after the summary stays
# and the summary goes (sed '$d' kept the summary and deleted the blank line); two
# captures in a row lose both summaries and keep every entry.
{
  printf '%s\n' "$share"
  cat "$fixtures/projects.client"
  echo
  printf '%s\n' '\\fs02\projects'
  cat "$fixtures/projects.client"
  echo
} > "$work/input"
{
  printf '%s\n' "$share"
  grep -v -x -F "$summary" "$fixtures/projects.client"
  echo
  printf '%s\n' '\\fs02\projects'
  grep -v -x -F "$summary" "$fixtures/projects.client"
  echo
} > "$work/expected"
run_clean 'two captures, a blank line after each summary' "$work/input" "$work/expected" \
  "$work/no-err"
unclist < "$work/out" > "$work/records"
{
  cat "$fixtures/projects.expected"
  sed 's/^\\\\fs01\\/\\\\fs02\\/' "$fixtures/projects.expected"
} > "$work/expected"
same_file 'two captures: records' "$work/expected" "$work/records"

# Line ends as unclist reads them: CR LF is one line end, a lone CR one, CR CR LF two (an
# empty line between), LF CR two, a CR at the very end one.
printf 'a\r\nb\rc\r\r\nd\n\re\r' > "$work/input"
printf 'a\nb\nc\n\nd\n\ne\n' > "$work/expected"
run_clean 'mixed line ends' "$work/input" "$work/expected" "$work/no-err"

# Lines of any length, and NUL bytes, pass whole (where awk carries NUL: mawk and GNU awk
# do, and so do the systems this is tested on).
awk 'BEGIN {
  s = "x"
  while (length(s) < 300000) s = s s
  printf "  %s N 1  Tue Dec 22 16:14:19 2026\n", s
}' > "$work/input"
run_clean 'a line of 300 kB' "$work/input" "$work/input" "$work/no-err"
printf '  a\000b.txt N 1  Tue Dec 22 16:14:19 2026\n\000\n' > "$work/input"
run_clean 'NUL bytes' "$work/input" "$work/input" "$work/no-err"

# Empty input: the share header alone, or nothing.
: > "$work/input"
printf '%s\n' "$share" > "$work/expected"
run_clean 'empty input, share root' "$work/input" "$work/expected" "$work/no-err" "$share"
run_clean 'empty input' "$work/input" "$work/input" "$work/no-err"

# The share root is written verbatim, backslash escapes and all (echo would read \n and
# \t in it), and leads every record.
for root in '\\srv\new\table' '\\srv\a b\' '\\s\c\0101' '\\-n' '\\%s%d'; do
  entry 'x.txt' N 7 > "$work/input"
  echo >> "$work/input"
  printf '%s\\x.txt|7\n' "$root" > "$work/expected"
  clean-listing "$root" < "$work/input" | unclist > "$work/records"
  same_file "share root $root" "$work/expected" "$work/records"
done

# Its own failures: a bad argument (status 2, nothing on standard output, usage on
# standard error), a standard input it cannot read, a standard output it cannot write.
nl='
'
for args in 'x' '\srv\data' '\\' "\\\\srv${nl}data" "\\\\srv${cr}data" "$share${nl}two"; do
  printf '%s\n' "$args" > "$work/arg"
  clean-listing "$args" < "$fixtures/projects.client" > "$work/out" 2> "$work/err"
  status=$?
  [ "$status" -eq 2 ] || fail "argument $(od -c "$work/arg" | head -n 1): exit status $status"
  [ -s "$work/out" ] && fail "argument $(od -c "$work/arg" | head -n 1): wrote a listing"
  grep -q '^usage: clean-listing' "$work/err" || fail "argument $args: no usage"
done
clean-listing "$share" extra < "$fixtures/projects.client" > "$work/out" 2> /dev/null
status=$?
[ "$status" -eq 2 ] || fail "two arguments: exit status $status"
[ -s "$work/out" ] && fail 'two arguments: wrote a listing'

clean-listing < / > /dev/null 2> "$work/err"
status=$?
[ "$status" -ne 0 ] || fail 'standard input a directory: exit status 0'
[ -s "$work/err" ] || fail 'standard input a directory: nothing said'
if [ -w /dev/full ]; then
  clean-listing "$share" < "$fixtures/projects.client" > /dev/full 2> /dev/null
  status=$?
  [ "$status" -ne 0 ] || fail 'standard output full: exit status 0'
fi

finish
