# unclist-compare: the captures' records against themselves and against changed copies
# under another root, one line per difference in byte order of the paths; --ignore-case;
# every input error stops it with status 2 and nothing on standard output; a full
# $TMPDIR, a reader that goes away and the stop signals; no temporary file outlives it.
# shellcheck shell=sh source=tests/lib.sh
# shellcheck disable=SC1003 # backslashes in single quotes are share roots.
. "$(dirname -- "$0")/../lib.sh"

old_root='\\fs01\projects'
new_root='\\fs02\projects copy'
# Its temporary files go here, which must be empty after every run.
TMPDIR=$work/tmp
export TMPDIR
mkdir "$TMPDIR"

# bytes TEXT: TEXT with <TAB>, <01>, <81>, <CC>, <FE>, <FF> and <NL> made the bytes they
# name.
bytes() {
  printf '%s\n' "$1" | awk '{
    gsub(/<TAB>/, "\t"); gsub(/<01>/, "\001"); gsub(/<81>/, "\201"); gsub(/<CC>/, "\314")
    gsub(/<FE>/, "\376"); gsub(/<FF>/, "\377"); gsub(/<NL>/, "\n"); print
  }'
}

# under ROOT < paths-with-sizes: each line with ROOT in front.
under() {
  while IFS= read -r under_line; do
    printf '%s%s\n' "$1" "$under_line"
  done
}

# compare NAME EXPECTED-STATUS EXPECTED-OUT OLD NEW [OLD-ROOT NEW-ROOT [OPTION]]:
# unclist-compare exits EXPECTED-STATUS and writes exactly EXPECTED-OUT; standard error
# is left in $work/err; nothing stays in TMPDIR.
compare() {
  name=$1 expected_status=$2 expected_out=$3 old_file=$4 new_file=$5
  unclist-compare ${8:+"$8"} "${6:-$old_root}" "$old_file" "${7:-$new_root}" "$new_file" \
    > "$work/out" 2> "$work/err"
  status=$?
  [ "$status" -eq "$expected_status" ] || fail "$name: exit status $status ($(cat "$work/err"))"
  same_file "$name" "$expected_out" "$work/out"
  [ -z "$(ls -A "$TMPDIR")" ] || fail "$name: left $(ls -A "$TMPDIR")"
}
: > "$work/nothing"

# expect LINES: $work/expected holds LINES (through bytes), and status the exit status
# they mean: 1 for differences, 0 for none.
expect() {
  if [ -n "$1" ]; then
    bytes "$1" > "$work/expected"
    status=1
  else
    : > "$work/expected"
    status=0
  fi
}

# Each capture's records against themselves, and against a copy under another root.
sed -n 's/^\\\\fs01\\public//p' "$fixtures/two-shares.expected" > "$work/public.tails"
sed -n 's/^\\\\fs01\\archive//p' "$fixtures/two-shares.expected" > "$work/archive.tails"
sed 's/^\\\\fs01\\projects//' "$fixtures/projects.expected" > "$work/projects.tails"
sed 's/^\\\\fs01\\projects//' "$fixtures/projects-denied.expected" > "$work/projects-denied.tails"
for capture in projects projects-denied public archive; do
  case $capture in
    public) root='\\fs01\public' tails=$work/public.tails ;;
    archive) root='\\fs01\archive' tails=$work/archive.tails ;;
    *) root=$old_root tails=$work/$capture.tails ;;
  esac
  under "$root" < "$tails" > "$work/old"
  under "$new_root" < "$tails" > "$work/new"
  count=$(wc -l < "$tails" | tr -d ' ')
  summary="unclist-compare: 0 only in old (0 bytes), 0 only in new (0 bytes), 0 size differs, $count same"
  compare "$capture against itself" 0 "$work/nothing" "$work/old" "$work/old" "$root" "$root"
  [ "$(cat "$work/err")" = "$summary" ] || fail "$capture against itself: said $(cat "$work/err")"
  compare "$capture against a copy" 0 "$work/nothing" "$work/old" "$work/new" "$root"
done

# Empty files: nothing in common; everything in the other file is only there.
compare 'both empty' 0 "$work/nothing" "$work/nothing" "$work/nothing"
echo 'unclist-compare: 0 only in old (0 bytes), 0 only in new (0 bytes), 0 size differs, 0 same' > "$work/summary"
same_file 'both empty: summary' "$work/summary" "$work/err"
under "$new_root" < "$work/projects.tails" > "$work/new"
LC_ALL=C sort "$work/projects.tails" | sed "s/^/+$tab/" > "$work/expected"
compare 'OLD empty' 1 "$work/expected" "$work/nothing" "$work/new"
sed 's/^+/-/' "$work/expected" > "$work/expected.gone"
compare 'NEW empty' 1 "$work/expected.gone" "$work/new" "$work/nothing" "$new_root" "$old_root"

# One change each: an OLD record, a NEW record (either may be empty) and the lines
# expected. The records stand in both files in place of the capture's records of those
# paths, so a capture's path given on one side only is a file removed or added.
cp "$work/projects.tails" "$work/base"
base_count=$(wc -l < "$work/base" | tr -d ' ')
: > "$work/all.old"
: > "$work/all.new"
while IFS=';' read -r why old new expected; do
  old=$(bytes "$old") new=$(bytes "$new")
  grep -v -x -F -e "${old:-$new}" -e "${new:-$old}" "$work/base" > "$work/kept"
  {
    cat "$work/kept"
    [ -z "$old" ] || printf '%s\n' "$old"
  } | under "$old_root" > "$work/old"
  {
    cat "$work/kept"
    [ -z "$new" ] || printf '%s\n' "$new"
  } | under "$new_root" > "$work/new"
  expect "$expected"
  compare "$why" "$status" "$work/expected" "$work/old" "$work/new"
  [ -z "$old" ] || printf '%s\n' "$old" >> "$work/all.old"
  [ -z "$new" ] || printf '%s\n' "$new" >> "$work/all.new"
done <<'EOF'
a file removed;\readme.txt|6;;-<TAB>\readme.txt|6
a file added;;\Team Docs\2026\new.txt|10;+<TAB>\Team Docs\2026\new.txt|10
a file resized;\Team Docs\budget 2026.xlsx|1500;\Team Docs\budget 2026.xlsx|1501;~<TAB>\Team Docs\budget 2026.xlsx|1500|1501
a 6 GiB file resized by a byte;\Archive\backup.img|6442450944;\Archive\backup.img|6442450945;~<TAB>\Archive\backup.img|6442450944|6442450945
a name holding a bar, resized;\a|b.txt|5;\a|b.txt|6;~<TAB>\a|b.txt|5|6
a name ending in a bar and digits;\y|1|2;\y|12;+<TAB>\y|12<NL>-<TAB>\y|1|2
a name holding a tab;\a<TAB>b.txt|1;\a b.txt|1;-<TAB>\a<TAB>b.txt|1<NL>+<TAB>\a b.txt|1
names differing only in case;\Archive\AOC0P4~W.TXT|2;\Archive\aoc0p4~w.txt|2;-<TAB>\Archive\AOC0P4~W.TXT|2<NL>+<TAB>\Archive\aoc0p4~w.txt|2
names differing only by a trailing space;\.hidden|2;\.hidden |2;-<TAB>\.hidden|2<NL>+<TAB>\.hidden |2
names differing only by a leading space;\Archive\ x.txt|1;\Archive\x.txt|1;-<TAB>\Archive\ x.txt|1<NL>+<TAB>\Archive\x.txt|1
a doubled backslash;\Archive\\old.txt|1;\Archive\old.txt|1;-<TAB>\Archive\\old.txt|1<NL>+<TAB>\Archive\old.txt|1
UTF-8 composed and decomposed;\Team Docs\2026\résumé – final.pdf|3;\Team Docs\2026\re<CC><81>sume<CC><81> – final.pdf|3;+<TAB>\Team Docs\2026\re<CC><81>sume<CC><81> – final.pdf|3<NL>-<TAB>\Team Docs\2026\résumé – final.pdf|3
bytes of no encoding;\<FF>x.bin|1;\<FE>x.bin|1;+<TAB>\<FE>x.bin|1<NL>-<TAB>\<FF>x.bin|1
a byte 0x01 in a name;\x<01>y|1;\x<01>|1;+<TAB>\x<01>|1<NL>-<TAB>\x<01>y|1
leading zeros in a size;\Archive\old stuff\notes D.txt|2;\Archive\old stuff\notes D.txt|0002;
leading zeros in a size of 0;\Team Docs\empty.txt|0;\Team Docs\empty.txt|000;
leading zeros and a size change;\Team Docs\2026\Q1 report.docx|2;\Team Docs\2026\Q1 report.docx|020;~<TAB>\Team Docs\2026\Q1 report.docx|2|020
sizes beyond a double's precision, equal;\huge|0000123456789012345678901;\huge|123456789012345678901;
sizes beyond a double's precision, a unit apart;\huger|123456789012345678901;\huger|123456789012345678902;~<TAB>\huger|123456789012345678901|123456789012345678902
EOF

# All the changes at once: the same lines, in byte order of the paths, and the counts.
grep -v -x -F -f "$work/all.old" "$work/base" | grep -v -x -F -f "$work/all.new" > "$work/kept"
cat "$work/kept" "$work/all.old" | under "$old_root" > "$work/old"
cat "$work/kept" "$work/all.new" | under "$new_root" > "$work/new"
bytes '-<TAB>\.hidden|2
+<TAB>\.hidden |2
-<TAB>\Archive\ x.txt|1
-<TAB>\Archive\AOC0P4~W.TXT|2
-<TAB>\Archive\\old.txt|1
+<TAB>\Archive\aoc0p4~w.txt|2
~<TAB>\Archive\backup.img|6442450944|6442450945
+<TAB>\Archive\old.txt|1
+<TAB>\Archive\x.txt|1
~<TAB>\Team Docs\2026\Q1 report.docx|2|020
+<TAB>\Team Docs\2026\new.txt|10
+<TAB>\Team Docs\2026\re<CC><81>sume<CC><81> – final.pdf|3
-<TAB>\Team Docs\2026\résumé – final.pdf|3
~<TAB>\Team Docs\budget 2026.xlsx|1500|1501
-<TAB>\a<TAB>b.txt|1
+<TAB>\a b.txt|1
~<TAB>\a|b.txt|5|6
~<TAB>\huger|123456789012345678901|123456789012345678902
-<TAB>\readme.txt|6
+<TAB>\x<01>|1
-<TAB>\x<01>y|1
+<TAB>\y|12
-<TAB>\y|1|2
+<TAB>\<FE>x.bin|1
-<TAB>\<FF>x.bin|1' > "$work/expected"
compare 'all changes at once' 1 "$work/expected" "$work/old" "$work/new"
echo 'unclist-compare: 10 only in old (20 bytes), 10 only in new (34 bytes), 5 size differs, 3 same' > "$work/summary"
same_file 'all changes at once: summary' "$work/summary" "$work/err"

# Input errors: a bad line as the third line of OLD or of NEW (the other lines are the
# capture's records). Status 2, nothing on standard output, the file and line named.
head -n 2 "$work/base" > "$work/head"
tail -n +3 "$work/base" > "$work/tail"
while IFS=';' read -r side line said; do
  line=$(bytes "$line")
  under "$old_root" < "$work/base" > "$work/old"
  under "$new_root" < "$work/base" > "$work/new"
  if [ "$side" = old ]; then root=$old_root; else root=$new_root; fi
  {
    under "$root" < "$work/head"
    printf '%s\n' "$line"
    under "$root" < "$work/tail"
  } > "$work/$side"
  compare "$side: $said" 2 "$work/nothing" "$work/old" "$work/new"
  grep -q -F -e "unclist-compare: $work/$side: line 3: $said" "$work/err" ||
    fail "$side, $said: said $(cat "$work/err")"
done <<'EOF'
old;\\fs01\projects\no bar.txt;not a record
new;\\fs02\projects copy\no bar.txt;not a record
old;\\fs01\projects\x.txt|;not a record
old;\\fs01\projects\x.txt|12a;not a record
old;\\fs01\projects\x.txt|-1;not a record
old;\\fs01\projects\x.txt| 12;not a record
old;\\fs01\projects\x.txt|12 ;not a record
old;\\fs01\projects\x.txt|1<TAB>;not a record
old;;not a record
new;Runtime error 101 at 0x00001389;not a record
old;\\fs02\projects copy\x.txt|1;does not begin with \\fs01\projects and a backslash
new;\\fs01\projects\x.txt|1;does not begin with \\fs02\projects copy and a backslash
old;\\fs01\projectsX\x.txt|1;does not begin with \\fs01\projects and a backslash
old;\\fs01\projects|1;does not begin with \\fs01\projects and a backslash
old;\\FS01\projects\x.txt|1;does not begin with \\fs01\projects and a backslash
old;\x.txt|1;does not begin with \\fs01\projects and a backslash
EOF
# A CR LF line end leaves a CR after the size.
under "$old_root" < "$work/base" | sed "s/\$/$cr/" > "$work/old"
under "$new_root" < "$work/base" > "$work/new"
compare 'CR LF line ends' 2 "$work/nothing" "$work/old" "$work/new"
grep -q -F "$work/old: line 1: not a record" "$work/err" || fail "CR LF: said $(cat "$work/err")"

# Both files at fault, NEW's at its first line and OLD's at its last: OLD's is named.
{ under "$old_root" < "$work/base"; echo 'not a record'; } > "$work/old"
{ echo 'not a record'; under "$new_root" < "$work/base"; } > "$work/new"
compare 'both files at fault' 2 "$work/nothing" "$work/old" "$work/new"
[ "$(cat "$work/err")" = "unclist-compare: $work/old: line $((base_count + 1)): not a record: no bar followed by the digits of a size at its end" ] ||
  fail "both files at fault: said $(cat "$work/err")"

# A path twice in one file, at the same size, at another, at the same size written
# otherwise: both lines named.
for again in '\readme.txt|6' '\readme.txt|7' '\readme.txt|006'; do
  for side in old new; do
    under "$old_root" < "$work/base" > "$work/old"
    under "$new_root" < "$work/base" > "$work/new"
    if [ "$side" = old ]; then root=$old_root; else root=$new_root; fi
    printf '%s\n' "$again" | under "$root" >> "$work/$side"
    compare "$side: $again twice" 2 "$work/nothing" "$work/old" "$work/new"
    said="unclist-compare: $work/$side: lines 1 and $((base_count + 1)) hold the same path: \\readme.txt"
    [ "$(cat "$work/err")" = "$said" ] || fail "$side: $again twice: said $(cat "$work/err")"
  done
done

# Usage errors and files it cannot read.
under "$old_root" < "$work/base" > "$work/old"
under "$new_root" < "$work/base" > "$work/new"
mkdir "$work/dir"
while IFS=';' read -r why a b c d said; do
  unclist-compare "$a" "$b" "$c" "$d" > "$work/out" 2> "$work/err"
  status=$?
  [ "$status" -eq 2 ] || fail "$why: exit status $status"
  [ -s "$work/out" ] && fail "$why: wrote on standard output"
  grep -q -F -e "$said" "$work/err" || fail "$why: said $(cat "$work/err")"
done <<EOF
OLD missing;$old_root;$work/missing;$new_root;$work/new;$work/missing: no such file
NEW missing;$old_root;$work/old;$new_root;$work/missing;$work/missing: no such file
OLD a directory;$old_root;$work/dir;$new_root;$work/new;$work/dir: is a directory
a root in double quotes;\\fs01\\projects;$work/old;$new_root;$work/new;not a share root
an empty root;;$work/old;$new_root;$work/new;not a share root
a server with no share;\\\\fs01;$work/old;$new_root;$work/new;not a share root
a server with no share, as NEW-ROOT;$old_root;$work/old;\\\\fs02;$work/new;not a share root
a server and a backslash;\\\\fs01\\;$work/old;$new_root;$work/new;not a share root
a share with no server;\\\\\\projects;$work/old;$new_root;$work/new;not a share root
a root ending in a backslash;\\\\fs01\projects\\;$work/old;$new_root;$work/new;not a share root
a directory of a share;\\\\fs01\projects\Archive;$work/old;$new_root;$work/new;not a share root
EOF
for args in '' 'a' 'a b c' 'a b c d e'; do
  # shellcheck disable=SC2086 # split into the arguments on purpose.
  unclist-compare $args > "$work/out" 2> "$work/err"
  status=$?
  [ "$status" -eq 2 ] || fail "arguments '$args': exit status $status"
  grep -q '^unclist-compare: usage: unclist-compare' "$work/err" || fail "arguments '$args': no usage"
done
# Unreadable, where permissions hold (not for root).
chmod 000 "$work/old"
if ! cat "$work/old" > /dev/null 2>&1; then
  compare 'OLD unreadable' 2 "$work/nothing" "$work/old" "$work/new"
  grep -q -F "$work/old" "$work/err" || fail "OLD unreadable: not named"
fi
chmod 644 "$work/old"

# A standard output it cannot write: status 2, and said.
if [ -w /dev/full ]; then
  printf '%s\n' '\\fs02\projects copy\added.txt|1' >> "$work/new"
  unclist-compare "$old_root" "$work/old" "$new_root" "$work/new" > /dev/full 2> "$work/err"
  status=$?
  [ "$status" -eq 2 ] || fail "standard output full: exit status $status"
  grep -q -F 'unclist-compare: cannot write standard output: No space left on device' "$work/err" || fail 'standard output full: not said'
  [ -z "$(ls -A "$TMPDIR")" ] || fail "standard output full: left $(ls -A "$TMPDIR")"
fi

# --ignore-case: a pair of paths that differ only in ASCII case is one path; where sizes
# differ the line shows OLD's path; other bytes still count. Each case: OLD's records,
# NEW's records (split by spaces in place of LF, <SP> for a space), the lines expected.
while IFS=';' read -r why old new expected; do
  # shellcheck disable=SC2086 # split at the spaces on purpose.
  bytes "$(printf '%s\n' $old | sed 's/<SP>/ /g')" | under "$old_root" > "$work/old"
  # shellcheck disable=SC2086 # split at the spaces on purpose.
  bytes "$(printf '%s\n' $new | sed 's/<SP>/ /g')" | under "$new_root" > "$work/new"
  expect "$expected"
  compare "--ignore-case: $why" "$status" "$work/expected" "$work/old" "$work/new" "$old_root" "$new_root" \
    --ignore-case
done <<'EOF2'
a directory renamed in case;\Team\a.txt|1 \Team\b.txt|2;\TEAM\a.txt|1 \team\B.TXT|2;
a name in case, resized;\Report.DOCX|10;\report.docx|11;~<TAB>\Report.DOCX|10|11
only in one, its own case;\A.txt|1 \b|2;\b|2 \C.txt|3;-<TAB>\A.txt|1<NL>+<TAB>\C.txt|3
sorted by the folded path;\b|1 \C|1;\a|1 \D|1;+<TAB>\a|1<NL>-<TAB>\b|1<NL>-<TAB>\C|1<NL>+<TAB>\D|1
non-ASCII letters keep their case;\<CC><81>É|1;\<CC><81>é|1;-<TAB>\<CC><81>É|1<NL>+<TAB>\<CC><81>é|1
a space still counts;\a<SP>b|1;\A<SP><SP>b|1;+<TAB>\A  b|1<NL>-<TAB>\a b|1
EOF2
# Without it, the same pair is two differences.
printf '%s\n' '\Report.DOCX|10' | under "$old_root" > "$work/old"
printf '%s\n' '\report.docx|10' | under "$new_root" > "$work/new"
printf '%s\t%s\n' - '\Report.DOCX|10' + '\report.docx|10' > "$work/expected"
compare 'case counts without --ignore-case' 1 "$work/expected" "$work/old" "$work/new"
# The roots match whatever their case with it, not without.
compare 'a root in another case' 2 "$work/nothing" "$work/old" "$work/new" '\\FS01\Projects'
printf '%s\n' '\report.docx|10' | under '\\FS02\PROJECTS COPY' > "$work/new"
compare '--ignore-case: roots in another case' 0 "$work/nothing" "$work/old" "$work/new" '\\FS01\Projects' \
  "$new_root" --ignore-case
# One side holding two paths that fold the same: named with both lines, status 2, on
# either side; the same path twice is said as such.
for side in old new; do
  under "$old_root" < "$work/base" > "$work/old"
  under "$new_root" < "$work/base" > "$work/new"
  if [ "$side" = old ]; then root=$old_root; else root=$new_root; fi
  printf '%s\n' '\README.TXT|6' | under "$root" >> "$work/$side"
  compare "--ignore-case: $side holds two paths folding the same" 2 "$work/nothing" "$work/old" "$work/new" \
    "$old_root" "$new_root" --ignore-case
  said="unclist-compare: $work/$side: lines 1 and $((base_count + 1)) hold paths that differ only in case: \\readme.txt and \\README.TXT"
  [ "$(cat "$work/err")" = "$said" ] || fail "--ignore-case: $side folds twice: said $(cat "$work/err")"
done

# The summary's bytes only in either, exact past 2^64.
printf '%s\n' '\a|18446744073709551615' '\b|1' '\c|5' | under "$old_root" > "$work/old"
printf '%s\n' '\c|6' '\d|0099999999999999999999999' '\e|1' | under "$new_root" > "$work/new"
unclist-compare "$old_root" "$work/old" "$new_root" "$work/new" > /dev/null 2> "$work/err"
said='unclist-compare: 2 only in old (18446744073709551616 bytes), 2 only in new (100000000000000000000000 bytes), 1 size differs, 0 same'
[ "$(cat "$work/err")" = "$said" ] || fail "bytes past 2^64: said $(cat "$work/err")"

# Many records: a path twice is named with both lines from a file and from a pipe, the
# second file too, and the differences come in byte order.
awk 'BEGIN { for (i = 0; i < 20000; i++) printf "\\\\fs01\\projects\\d%d\\f%d|%d\n", i % 7, i, i }' \
  > "$work/many.old"
sed 's/^\\\\fs01\\projects/\\\\fs02\\projects copy/' "$work/many.old" > "$work/many.new"
{ cat "$work/many.new"; printf '%s\n' '\\fs02\projects copy\d3\f10|1'; } > "$work/many.twice"
unclist-compare "$old_root" "$work/many.old" "$new_root" /dev/stdin < "$work/many.twice" > "$work/out" 2> "$work/err"
status=$?
said='unclist-compare: /dev/stdin: lines 11 and 20001 hold the same path: \d3\f10'
if ! { [ "$status" -eq 2 ] && [ "$(cat "$work/err")" = "$said" ] && [ ! -s "$work/out" ]; }; then
  fail "20,000 records and a path twice from a pipe: status $status, said $(cat "$work/err")"
fi
{ cat "$work/many.old"; printf '%s\n' '\\fs01\projects\d3\f10|1'; } |
  unclist-compare "$old_root" /dev/stdin "$new_root" "$work/many.new" > "$work/out" 2> "$work/err"
status=$?
if ! { [ "$status" -eq 2 ] && grep -q -F 'lines 11 and 20001 hold the same path: \d3\f10' "$work/err"; }; then
  fail "a path twice in OLD from a pipe: status $status, said $(cat "$work/err")"
fi
awk 'NR % 3 != 0' "$work/many.new" > "$work/many.less"
unclist-compare "$old_root" "$work/many.old" "$new_root" "$work/many.less" > "$work/out" 2> /dev/null
awk 'NR % 3 == 0' "$work/many.old" | sed 's/^\\\\fs01\\projects/-\t/' | LC_ALL=C sort -t "|" -k 1,1 > "$work/expected"
same_file '20,000 records, a third gone' "$work/expected" "$work/out"

# Standard output or standard error closed: no file of its own takes their place.
under "$old_root" < "$work/base" > "$work/old"
{ under "$new_root" < "$work/base"; printf '%s\n' '\\fs02\projects copy\added.txt|1'; } > "$work/new"
unclist-compare "$old_root" "$work/old" "$new_root" "$work/new" >&- 2> "$work/err"
status=$?
[ "$status" -eq 2 ] || fail "standard output closed: exit status $status"
grep -q -x -F 'unclist-compare: cannot write standard output: it is closed' "$work/err" ||
  fail "standard output closed: said $(cat "$work/err")"
unclist-compare "$old_root" "$work/old" "$new_root" "$work/new" > "$work/out" 2>&-
status=$?
[ "$status" -eq 1 ] || fail "standard error closed: exit status $status"
printf '+\t%s\n' '\added.txt|1' > "$work/expected"
same_file 'standard error closed' "$work/expected" "$work/out"
[ -z "$(ls -A "$TMPDIR")" ] || fail "standard error closed: left $(ls -A "$TMPDIR")"
# A side read from a standard input that is closed: said, status 2, not an empty file of
# records (which would make every record of the other side a difference, or none).
for side in old new; do
  if [ "$side" = old ]; then
    unclist-compare "$old_root" /dev/stdin "$new_root" "$work/new" <&- > "$work/out" 2> "$work/err"
  else
    unclist-compare "$old_root" "$work/old" "$new_root" /dev/stdin <&- > "$work/out" 2> "$work/err"
  fi
  status=$?
  [ "$status" -eq 2 ] || fail "$side from a closed standard input: exit status $status"
  [ -s "$work/out" ] && fail "$side from a closed standard input: wrote on standard output"
  grep -q -x -F 'unclist-compare: /dev/stdin: cannot read standard input: it is closed' "$work/err" ||
    fail "$side from a closed standard input: said $(cat "$work/err")"
done

# A reader of standard output that goes away: ended as by SIGPIPE, no message.
awk 'BEGIN { for (i = 0; i < 200000; i++) printf "\\\\fs01\\projects\\gone %d.txt|%d\n", i, i }' > "$work/big.old"
: > "$work/empty"
status=$( { unclist-compare "$old_root" "$work/big.old" "$new_root" "$work/empty" 2> "$work/err"; echo $? > "$work/status"; } | head -n 1 > /dev/null; cat "$work/status")
[ "$status" -eq 141 ] || fail "a reader that goes away: exit status $status"
[ ! -s "$work/err" ] || fail "a reader that goes away: said $(cat "$work/err")"
[ -z "$(ls -A "$TMPDIR")" ] || fail "a reader that goes away: left $(ls -A "$TMPDIR")"

# A full $TMPDIR is named as such: a sort that says so, and, where a small file system
# can be mounted (a user namespace), the differences themselves filling it.
mkdir -p "$work/fullsort"
# shellcheck disable=SC2016 # expanded by the stand-in.
printf '#!/bin/sh\ncat > /dev/null\necho "sort: write failed: $TMPDIR/sortXXXX: No space left on device" >&2\nexit 2\n' \
  > "$work/fullsort/sort"
chmod +x "$work/fullsort/sort"
under "$old_root" < "$work/base" > "$work/old"
under "$new_root" < "$work/base" > "$work/new"
PATH=$work/fullsort:$PATH unclist-compare "$old_root" "$work/old" "$new_root" "$work/new" > "$work/out" 2> "$work/err"
status=$?
# full_said TEXT: unclist-compare ended with status 2, nothing on standard output, and said
# TEXT.
full_said() {
  [ "$status" -eq 2 ] && [ ! -s "$work/out" ] && grep -q -F "$1" "$work/err"
}
if ! full_said "unclist-compare: the temporary directory $TMPDIR (\$TMPDIR) is full: sort: write failed"; then
  fail "a sort that found \$TMPDIR full: status $status, said $(cat "$work/err")"
fi
# The file system of 64 KiB: mounted by the test where it may (small_fs), else in a user
# namespace of its own.
full_dir=$work/full
if small_fs "$full_dir"; then
  TMPDIR=$full_dir unclist-compare "$old_root" "$work/big.old" "$new_root" "$work/empty" > "$work/out" 2> "$work/err"
  status=$?
elif mkdir -p "$full_dir" && unshare -r -m true 2> /dev/null; then
  # shellcheck disable=SC2016 # expanded by the inner shell.
  unshare -r -m sh -c 'mount -t tmpfs -o size=64k unclist-test "$1" && TMPDIR=$1 exec unclist-compare "$2" "$3" "$4" "$5"' \
    sh "$full_dir" "$old_root" "$work/big.old" "$new_root" "$work/empty" > "$work/out" 2> "$work/err"
  status=$?
else
  status=skipped
  echo "SKIP: no small file system can be mounted here: a really full \$TMPDIR is not tried"
fi
if [ "$status" != skipped ] && ! full_said "unclist-compare: the temporary directory $full_dir (\$TMPDIR) is full"; then
  fail "a full \$TMPDIR: status $status, said $(cat "$work/err")"
fi

# The stop signals, to the command alone and to its process group, while its sorts run:
# it ends by that signal within a second, its sorts are gone, and so are its files. The
# stand-in is the real sort for the check of the sort at start, and slow for the two
# sorts that follow.
mkdir -p "$work/slow"
printf '#!/bin/sh\nif [ ! -e "%s" ]; then : > "%s"; exec "%s" "$@"; fi\necho $$ >> "%s"\nexec sleep 60\n' \
  "$work/probed" "$work/probed" "$(command -v sort)" "$work/sorts" > "$work/slow/sort"
chmod +x "$work/slow/sort"
for sig in INT TERM HUP QUIT; do
  for whom in leader group; do
    rm -f "$work/sorts" "$work/probed"
    start_grouped . env "PATH=$work/slow:$PATH" unclist-compare \
      "$old_root" "$work/old" "$new_root" "$work/new" > /dev/null 2>&1
    at_stage "$work/sorts" 2
    stopped_within_a_second "$sig" "$whom"
    while read -r sort_pid; do
      if running "$sort_pid"; then fail "SIG$sig to the $whom: its sort $sort_pid still runs"; fi
    done < "$work/sorts"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "SIG$sig to the $whom: left $(ls -A "$TMPDIR")"
  done
done

# The guide's pipeline of what is missing, by directory, run as the guide shows it, on the
# capture's records and a copy without two of its files: the output the guide shows.
guide=${UNCLIST_GUIDE:-$(dirname -- "$0")/../../docs/user-guide.md}
mkdir "$work/guide"
cp "$fixtures/projects.expected" "$work/guide/source.records"
grep -v -e 'readme.txt' -e 'backup.img' "$fixtures/projects.expected" |
  sed 's/^\\\\fs01/\\\\fs02/' > "$work/guide/target.records"
awk '
  /^```/ { inside = !inside; if (!inside && taking) exit; if (inside && got) taking = 1; next }
  inside && !got && /^unclist-compare .*\| unclist-space/ { print > pipeline; got = 1; next }
  taking { print > shown }
' pipeline="$work/guide/pipeline" shown="$work/guide/shown" "$guide"
if [ -s "$work/guide/pipeline" ]; then
  (cd "$work/guide" && sh ./pipeline > out 2> err)
  same_file "the guide's pipeline of what is missing" "$work/guide/shown" "$work/guide/out"
else
  fail "the guide shows no pipeline of what is missing"
fi

# A sort that does not keep a line whole past a NUL byte (busybox's ends the line there)
# is refused at start, with a message that names the need: status 2, nothing written,
# nothing left in TMPDIR.
if command -v busybox > /dev/null 2>&1; then
  mkdir "$work/busybox-sort"
  ln -s "$(command -v busybox)" "$work/busybox-sort/sort"
  (
    PATH=$work/busybox-sort:$PATH
    export PATH
    unclist-compare "$old_root" "$fixtures/projects.expected" "$old_root" \
      "$fixtures/projects.expected" > "$work/out" 2> "$work/err"
  )
  status=$?
  [ "$status" -eq 2 ] || fail "busybox sort first on PATH: exit status $status ($(cat "$work/err"))"
  [ ! -s "$work/out" ] || fail 'busybox sort first on PATH: something on standard output'
  grep -qx 'unclist-compare: the sort on PATH does not keep lines whole past a NUL byte: unclist-compare needs GNU sort, or another that does' \
    "$work/err" || fail "busybox sort first on PATH: said $(cat "$work/err")"
  [ -z "$(ls -A "$TMPDIR")" ] || fail 'busybox sort first on PATH: left files in TMPDIR'
else
  echo 'busybox is not installed: a sort that cuts lines at a NUL byte is not tried'
fi

# --help and --version: on standard output, status 0.
unclist-compare --help > "$work/out" 2> "$work/err" || fail '--help: exit status'
grep -q '^usage: unclist-compare ' "$work/out" || fail '--help: no usage'
unclist-compare --version > "$work/out" || fail '--version: exit status'
grep -q '^unclist-compare (unclist) ' "$work/out" || fail '--version: no version'

finish
