# clean-listing: the client's own lines go, every other line stays, in every line-end
# form, and the records are the ones the captures' .expected files hold; lines not in a
# listing's layout are named and give status 1; bad roots and raw client output without
# a root are refused before anything is written; failed reads and writes are reported.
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
  check_clean 0 "$@"
}

# check_clean STATUS NAME INPUT EXPECTED-OUT EXPECTED-ERR [ARG]: as run_clean, with exit
# status STATUS.
check_clean() {
  expected_status=$1 name=$2 input=$3 expected_out=$4 expected_err=$5
  shift 5
  clean-listing "$@" < "$input" > "$work/out" 2> "$work/err"
  status=$?
  [ "$status" -eq "$expected_status" ] || fail "$name: exit status $status"
  same_file "$name: listing" "$expected_out" "$work/out"
  same_file "$name: standard error" "$expected_err" "$work/err"
}

# check_in_each_form STATUS NAME SOURCE EXPECTED-OUT EXPECTED-ERR [ARG]: check_clean on
# SOURCE with its line ends in each form.
check_in_each_form() {
  form_status=$1 form_name=$2 form_source=$3
  shift 3
  for form in lf crlf cr; do
    in_form "$form" < "$form_source" > "$work/input"
    check_clean "$form_status" "$form_name, $form" "$work/input" "$@"
  done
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
# is the line between two entry lines, LF-ended, after the share root; the output must be
# the input, or the input without that line. A flagged line passes too, and is named as
# line 2 with its reason; the status is then 1.
entry() { printf '  %-35s %s %8s  Tue Dec 22 16:14:19 2026' "$1" "$2" "$3"; }
reason() {
  case $1 in
    client) echo 'neither a header nor an indented entry line: a message of the client?' ;;
    cut) echo 'not indented, but ends like an entry line: the rest of a name that holds a line end?' ;;
    date) echo 'no date of the form "Www Mmm dd hh:mm:ss yyyy" in its last 26 bytes' ;;
    size) echo 'no size digits before the date' ;;
    space) echo 'no space before the size digits' ;;
    name) echo 'no name before the attribute word' ;;
    attribute) echo 'no attribute word of letters only before the size' ;;
  esac
}
while IFS='|' read -r verdict line why; do
  line=$(printf '%b' "$line")
  {
    entry before.txt N 1
    echo
    printf '%s\n' "$line"
    entry after.txt N 2
    echo
  } > "$work/input"
  {
    printf '%s\n' "$share"
    if [ "$verdict" = drop ]; then
      grep -v -x -F -e "$line" "$work/input"
    else
      cat "$work/input"
    fi
  } > "$work/expected"
  expected_status=0
  case $verdict in
    drop | pass) : > "$work/expected-err" ;;
    *)
      expected_status=1
      {
        printf 'clean-listing: line 2: %s\n' "$(reason "$verdict")"
        echo 'clean-listing: 1 line in all is not in the layout of a listing: its record may be wrong or missing'
      } > "$work/expected-err"
      ;;
  esac
  clean-listing "$share" < "$work/input" > "$work/out" 2> "$work/err"
  status=$?
  [ "$status" -eq "$expected_status" ] || fail "$why: exit status $status"
  same_file "$why" "$work/expected" "$work/out"
  [ "$verdict" = drop ] || same_file "$why: standard error" "$work/expected-err" "$work/err"
done <<'EOF'
drop|\t\t1 blocks of size 512. 0 blocks available|the summary line
drop|\t\t264212084 blocks of size 1024. 80964524 blocks available|the summary line as captured
drop|NT_STATUS_ACCESS_DENIED listing \\Private\\*|an error line
drop|NT_STATUS_OBJECT_NAME_NOT_FOUND listing \\*|an error line for the share's root
drop|NT_STATUS_IO_TIMEOUT listing \\a b\\c\\*|an error line, spaces in its pattern
pass|  NT_STATUS_x listing y  N  5  Tue Dec 22 16:14:19 2026|an entry named like an error line
pass|  NT_STATUS_ACCESS_DENIED listing \\P\\*  N  5  Tue Dec 22 16:14:19 2026|an error line's entry
pass|  \t\t1 blocks of size 512. 0 blocks available  N  5  Tue Dec 22 16:14:19 2026|a summary's entry
pass|\\NT_STATUS_ACCESS_DENIED listing \\Private\\*|a directory header named like an error line
pass|\\\\srv\\NT_STATUS_X listing \\a|a share header named like an error line
pass|\\\\srv\\data  |a share header with trailing spaces
pass|\\Team Docs\\  |a directory header with trailing spaces
pass||an empty line
pass|\0377\0376 non-UTF-8 bytes \01\0177|bytes of no encoding, 28 bytes or fewer
pass|a line of twenty-eight bytes|a line of 28 bytes, passed over
pass|  .  not a dot directory, 28 bytes and more|a dot entry
pass|  ..  also passed over by unclist, whatever follows|a two-dot entry
pass|  x   A 0  Mon Jan  1 00:00:00 1970|the shortest fields
pass|  \0303\0251t\0303\0251 r\0303\0251sum\0303\0251  N  1  Sun Feb 29 23:59:60 2032|UTF-8, a leap second
pass|     lead spaces  hA  12  Sat Oct 31 09:05:07 2026|a name that begins with spaces, a lower-case attribute
pass|  x  AHSRDNrashdnZz 00012  Fri Aug  9 10:00:00 2024|a long attribute word, leading zeros
pass|  backup.img                          N 6442450944  Tue Dec 22 16:14:19 2026|a size that runs into the padding
client|\t1 blocks of size 512. 0 blocks available|a summary with one tab
client|\t\t\t1 blocks of size 512. 0 blocks available|a summary with three tabs
client|\t\t1 blocks of size 512. 0 blocks available |a space after the summary
client|\t\t1 blocks of size 512, 0 blocks available|a comma for the full stop
date|  \t\t1 blocks of size 512. 0 blocks available|an indented summary
client|NT_STATUS_ACCESS_DENIED listing Private|an error pattern without its backslash
client|nt_status_access_denied listing \\Private\\*|a status word in lower case
client| NT_STATUS_ACCESS_DENIED listing \\Private\\*|an error line indented by one space
client|Anonymous login successful for user guest|a client message
cut| x  N  5  Tue Dec 22 16:14:19 2026|an entry indented by one space
cut|break.txt                     N        5  Tue Dec 22 16:14:19 2026|the rest of a name cut by a line end
date|  a long name cut by a line end here|the start of a name cut by a line end
date|  readme.txt   N   6  Di 22 Dez 2026 16:14:19 CET|a localized date
date|  readme.txt   N   6  Tue Dec 22 16:14:19 26|a two-digit year
date|  readme.txt   N   6  Tue Dec 22 16:14:19  2026|a date one byte too wide
date|  readme.txt   N   6 Tue Dec 22 16:14:19 2026|one space before the date
date|  readme.txt   N   6  Tue Dec 02 16:14:19 2026|a day padded with a zero
date|  readme.txt   N   6  Tue Dec 22 24:14:19 2026|hour 24
date|  readme.txt   N   6  tue dec 22 16:14:19 2026|lower-case names of day and month
date|  readme.txt   N   6  Tue Dec 22 16:14:19 2026 |a space after the date
size|  readme.txt   N  Tue Dec 22 16:14:19 2026|no size
size|  readme.txt   N  6x  Tue Dec 22 16:14:19 2026|a letter after the size
space|  readme.txt   N6  Tue Dec 22 16:14:19 2026|the size against the attribute word
name|  README          6  Tue Dec 22 16:14:19 2026|a plain file of an old dialect, its name letters only
name|  N  6  Tue Dec 22 16:14:19 2026|no name
name|           N  6  Tue Dec 22 16:14:19 2026|a name of spaces only
attribute|  readme.txt        6  Tue Dec 22 16:14:19 2026|a plain file of an old dialect
attribute|  readme.txt   N2   6  Tue Dec 22 16:14:19 2026|a digit in the attribute word
attribute|  readme.txt   \tN   6  Tue Dec 22 16:14:19 2026|a tab before the attribute word
attribute|     6  Tue Dec 22 16:14:19 2026|a size alone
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

# The fixtures of listings not in the layout, in every line-end form: every line passes
# (the summary line aside), each flagged line is named with its number as unclist counts
# lines, the first ten of them, then their count; the status is 1.
count_note() {
  if [ "$1" -eq 1 ]; then
    echo 'clean-listing: 1 line in all is not in the layout of a listing: its record may be wrong or missing'
  else
    echo "clean-listing: $1 lines in all are not in the layout of a listing: their records may be wrong or missing"
  fi
}
while IFS='|' read -r fixture lines why; do
  : > "$work/expected-err"
  count=0
  for numbered in $lines; do
    count=$((count + 1))
    [ "$count" -le 10 ] &&
      printf 'clean-listing: line %s: %s\n' "${numbered%%:*}" "$(reason "${numbered#*:}")" >> "$work/expected-err"
  done
  count_note "$count" >> "$work/expected-err"
  {
    printf '%s\n' "$share"
    grep -v -x -F "$summary" "$fixtures/$fixture.client"
  } > "$work/expected"
  check_in_each_form 1 "$why" "$fixtures/$fixture.client" "$work/expected" \
    "$work/expected-err" "$share"
done <<'EOF'
old-dialect|3:attribute 5:attribute 6:name 12:attribute|an old dialect: plain files without an attribute word
name-with-lf|5:cut 6:date 7:cut|names holding an LF
merged-messages|10:client|client messages on standard output
localized-date|3:date 4:date 5:date 6:date 7:date 12:date 13:date 14:date 19:date 20:date 21:date 25:date 26:date 27:date|dates of another locale, more than ten lines
EOF

# Line ends as unclist reads them: CR LF is one line end, a lone CR one, CR CR LF two (an
# empty line between), LF CR two, a CR at the very end one.
printf '\\\\s\\h\r\na\r\nb\rc\r\r\nd\n\re\r' > "$work/input"
printf '\\\\s\\h\na\nb\nc\n\nd\n\ne\n' > "$work/expected"
run_clean 'mixed line ends' "$work/input" "$work/expected" "$work/no-err"

# Lines of any length pass whole and are checked whole, in every form: one of 300 kB,
# and ones longer than clean-listing holds (it writes them as they come and keeps their
# ends), in the layout or not.
long_entry() { # BYTES NAME-BYTE GAP ATTRIBUTE: an entry line whose name is BYTES long
  awk -v n="$1" -v c="$2" -v gap="$3" -v a="$4" 'BEGIN {
    s = c
    while (length(s) * 2 < n) s = s s
    s = s substr(s, 1, n - length(s))
    printf "  %s%s%s 12  Tue Dec 22 16:14:19 2026\n", s, gap, a
  }'
}
{
  long_entry 300000 x ' ' N
  long_entry 3000000 n '   ' A
  long_entry 2000000 ' ' '   ' A
  long_entry 1500000 x ' ' 'x.txt'
} > "$work/long"
{
  printf 'clean-listing: line 3: %s\n' "$(reason name)"
  printf 'clean-listing: line 4: %s\n' "$(reason attribute)"
  count_note 2
} > "$work/expected-err"
{ printf '%s\n' "$share"; cat "$work/long"; } > "$work/expected"
check_in_each_form 1 'long lines' "$work/long" "$work/expected" "$work/expected-err" "$share"

# awk reads the input in chunks of 64 KiB: a line end that falls on either side of a
# chunk's end, or across it, is still the line end unclist reads.
for length in 65534 65535 65536 65537; do
  long_entry $((length - 33)) x ' ' N | tr -d '\n' > "$work/line"
  for end in '\n' '\r' '\r\n' '\r\r\n' '\n\r'; do
    {
      cat "$work/line"
      printf %b "$end"
      entry after.txt N 2
      printf %b "$end"
    } > "$work/input"
    {
      printf '%s\n' "$share"
      cat "$work/line"
      echo
      case $end in '\r\r\n' | '\n\r') echo ;; esac
      entry after.txt N 2
      echo
      case $end in '\r\r\n' | '\n\r') echo ;; esac
    } > "$work/expected"
    run_clean "a line of $length bytes ended by $end" "$work/input" "$work/expected" \
      "$work/no-err" "$share"
  done
done

# A NUL byte is in no listing, since no name can hold one: every awk gets the input
# without them, and they are counted; the status is 1.
printf '%s\n  a\000b.txt N 1  Tue Dec 22 16:14:19 2026\n\000\n' "$share" > "$work/input"
tr -d '\000' < "$work/input" > "$work/expected"
echo 'clean-listing: the input holds 2 NUL byte(s), which no listing holds: they were left out' \
  > "$work/expected-err"
clean-listing < "$work/input" > "$work/out" 2> "$work/err"
status=$?
[ "$status" -eq 1 ] || fail "NUL bytes: exit status $status"
same_file 'NUL bytes: listing' "$work/expected" "$work/out"
same_file 'NUL bytes: standard error' "$work/expected-err" "$work/err"

# Empty input: the share header alone, or nothing; empty lines alone pass.
: > "$work/input"
printf '%s\n' "$share" > "$work/expected"
run_clean 'empty input, share root' "$work/input" "$work/expected" "$work/no-err" "$share"
run_clean 'empty input' "$work/input" "$work/input" "$work/no-err"
printf '\n\r\n\r' > "$work/input"
printf '\n\n\n' > "$work/expected"
run_clean 'empty lines alone' "$work/input" "$work/expected" "$work/no-err"

# Without a share root the first line that is not empty must be a share header: raw
# client output is refused with status 2 and nothing written; empty lines before a share
# header pass.
printf '\n\r\n%s\r\n' "$share" > "$work/input"
cat "$fixtures/projects.client" >> "$work/input"
{ printf '\n\n%s\n' "$share"; grep -v -x -F "$summary" "$fixtures/projects.client"; } > "$work/expected"
run_clean 'empty lines, then a share header' "$work/input" "$work/expected" "$work/no-err"
while IFS='|' read -r number input why; do
  printf '%b' "$input" > "$work/input"
  [ "$input" = projects ] && cp "$fixtures/projects.client" "$work/input"
  [ "$input" = projects-cr ] && in_form cr < "$fixtures/projects.client" > "$work/input"
  {
    printf 'clean-listing: line %s is not a share header line (\\\\SERVER\\SHARE), so this is not a listing yet;\n' "$number"
    printf '%s\n' "clean-listing: give the share root, as in: clean-listing '\\\\srv\\data' < client-output"
  } > "$work/expected-err"
  clean-listing < "$work/input" > "$work/out" 2> "$work/err"
  status=$?
  [ "$status" -eq 2 ] || fail "no share root, $why: exit status $status"
  [ -s "$work/out" ] && fail "no share root, $why: wrote a listing"
  same_file "no share root, $why: standard error" "$work/expected-err" "$work/err"
done <<'EOF'
1|projects|the client's output
1|projects-cr|the client's output, CR-ended
3|\n\r\n  readme.txt   N   6  Tue Dec 22 16:14:19 2026\n|empty lines, then an entry
1|\\Archive\n|a directory header
1|Anonymous login successful\n\\\\srv\\data\n|a client message before the header
1|\\\\\n|two backslashes alone
EOF

# The share root is written verbatim, backslash escapes and all (echo would read \n and
# \t in it), and leads every record. Anything but \\SERVER\SHARE is refused: status 2,
# nothing on standard output, the usage on standard error.
for root in '\\srv\new' '\\srv\a b' '\\s\t' '\\-n\-e' '\\%s\%d' '\\s\c0101'; do
  entry 'x.txt' N 7 > "$work/input"
  echo >> "$work/input"
  printf '%s\\x.txt|7\n' "$root" > "$work/expected"
  clean-listing "$root" < "$work/input" | unclist > "$work/records"
  same_file "share root $root" "$work/expected" "$work/records"
done
nl='
'
for args in '' 'x' '\srv\data' '\\' '\\srv' '\\\' '\\srv\' '\\\data' '\\srv\data\' \
  '\\srv\data\x' '\\\srv\data' '\\srv\\data' '\\srv\data\\' "\\\\srv${nl}\\data" \
  "\\\\srv\\da${cr}ta" "$share${nl}two" "$share$cr"; do
  printf '%s\n' "$args" > "$work/arg"
  what="argument $(od -An -c "$work/arg" | tr -s ' ' | head -n 1)"
  clean-listing "$args" < "$fixtures/projects.client" > "$work/out" 2> "$work/err"
  status=$?
  [ "$status" -eq 2 ] || fail "$what: exit status $status"
  [ -s "$work/out" ] && fail "$what: wrote a listing"
  grep -q '^usage: clean-listing' "$work/err" || fail "$what: no usage"
done
clean-listing "$share" extra < "$fixtures/projects.client" > "$work/out" 2> /dev/null
status=$?
[ "$status" -eq 2 ] || fail "two arguments: exit status $status"
[ -s "$work/out" ] && fail 'two arguments: wrote a listing'

# Its own failures, the same under every awk: a standard input it cannot read (a
# directory, open for writing only, closed) or a standard output it cannot write (full,
# closed) gives status 2 and says which, last on standard error; a reader that goes away
# ends it with the broken pipe's status.
printf '%s\n' "$share" > "$work/wronly"
while IFS='|' read -r redirect message why; do
  case $redirect in
    directory) clean-listing "$share" < / > "$work/out" 2> "$work/err" ;;
    wronly) clean-listing "$share" 0> "$work/wronly" > "$work/out" 2> "$work/err" ;;
    closed-in) clean-listing "$share" <&- > "$work/out" 2> "$work/err" ;;
    full)
      [ -w /dev/full ] || continue
      clean-listing "$share" < "$fixtures/projects.client" > /dev/full 2> "$work/err"
      ;;
    closed-out) clean-listing "$share" < "$fixtures/projects.client" >&- 2> "$work/err" ;;
  esac
  status=$?
  [ "$status" -eq 2 ] || fail "$why: exit status $status"
  [ "$(tail -n 1 "$work/err")" = "clean-listing: $message" ] || {
    fail "$why: standard error"
    cat "$work/err"
  }
done <<'EOF'
directory|cannot read standard input|standard input a directory
wronly|cannot read standard input|standard input open for writing only
closed-in|cannot read standard input: it is closed|standard input closed
full|cannot write standard output|standard output full
closed-out|cannot write standard output: it is closed|standard output closed
EOF
awk 'BEGIN { for (i = 0; i < 40000; i++) printf "  f%d.txt   N  5  Tue Dec 22 16:14:19 2026\n", i }' \
  > "$work/input"
{
  clean-listing "$share" < "$work/input" 2> /dev/null
  echo "$?" > "$work/status"
} | head -n 1 > /dev/null
[ "$(cat "$work/status")" -eq 141 ] || fail "a reader gone: exit status $(cat "$work/status")"

finish
