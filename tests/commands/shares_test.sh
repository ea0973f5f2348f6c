# unclist-shares, run as a user runs it, through stand-ins for the share client: the
# records of every share in argument order whatever JOBS; each share complete, complete
# with gaps or failed; RECORDS when no share failed (status 0, or 1 with gaps), else
# RECORDS.failed, RECORDS as it was (status 3); every
# argument checked before a client starts; a lock; nothing left behind by a stop signal
# to the command or to its group, nor by a standard error whose reader went away; what a
# SIGKILL leaves removed by the next run; mode and group kept; progress on a terminal,
# a summary line per share; --keep-listings.
#
#   sh shares_test.sh FIXTURES-DIR, with unclist-shares and unclist first on PATH
# shellcheck shell=sh disable=SC1003 # backslashes in single quotes are share roots.
# shellcheck source=tests/lib.sh
. "$(dirname -- "$0")/../lib.sh"
commands=$(cd "$(dirname -- "$0")" && pwd)
recipes=$(cd "$commands/../recipes" && pwd)
command -v unclist-shares > /dev/null || { echo 'unclist-shares is not on PATH'; exit 1; }
# The program itself, not the wrapper on PATH: a copy of it runs the unclist beside it.
shares_runs_here

# LIST_SHARE is split into words, so it may carry the stand-in's own argument; it is
# never expanded as a pattern (here a directory f*x beside a file fAx that it would match).
mkdir "$work/f*x"
cp "$fixtures"/* "$work/f*x"
: > "$work/fAx"
LIST_SHARE="sh $recipes/stand-in-client $work/f*x"
export LIST_SHARE
# projects.expected for another share root.
records_for() {
  sed "s/^\\\\\\\\fs01\\\\projects\\\\/$(printf '%s\n' "$1" | sed 's/\\/\\\\/g')\\\\/" "$2"
}

# gone PID...: none of the processes runs any more (a zombie is one its parent has not
# reaped: the command's children are reaped by it, so none may be left).
gone() {
  for pid in "$@"; do
    [ -e "/proc/$pid" ] && return 1
  done
  return 0
}

# run NAME EXPECTED-STATUS ARG...: unclist-shares ARG... in $work/NAME, RECORDS all.records.
run() {
  name=$1 expected_status=$2
  shift 2
  mkdir -p "$work/$name"
  out=$work/$name/all.records
  (cd "$work/$name" && unclist-shares "$@" > stdout 2> stderr)
  status=$?
  [ "$status" -eq "$expected_status" ] || fail "$name: exit status $status"
  [ -s "$work/$name/stdout" ] && fail "$name: wrote on standard output"
  only_files "$name" "$work/$name" all.records all.records.failed stdout stderr
}

# summaries NAME COUNT: standard error of run NAME holds COUNT summary lines.
summaries() {
  count=$(grep -c -e '^unclist-shares: \\\\[^:]*: [0-9]* files\{0,1\}, [0-9]* bytes\{0,1\} ([0-9.]*[KMGTPEZY]\{0,1\}), [0-9]* director[a-z]* not listed, [0-9]* files\{0,1\} passed over, [0-9]* lines\{0,1\} flagged, ' \
    "$work/$1/stderr")
  [ "$count" -eq "$2" ] || fail "$1: $count summary lines, not $2"
}

run one 0 all.records '\\fs01\projects'
same_file 'one share' "$fixtures/projects.expected" "$out"
[ -e "$out.failed" ] && fail 'one share: a .failed file'
summaries one 1
[ "$(wc -l < "$work/one/stderr")" -eq 2 ] || fail 'one share: said more than its summary and the total'
grep -q -x -F 'unclist-shares: total: 1 share, 1 complete, 0 with gaps, 0 failed; 9 files, 6442452461 bytes (6.1G)' \
  "$work/one/stderr" || fail 'one share: total line'
grep -q -x -F 'unclist-shares: \\fs01\projects: 9 files, 6442452461 bytes (6.1G), 0 directories not listed, 0 files passed over, 0 lines flagged, client status 0: complete' \
  "$work/one/stderr" || fail 'one share: summary line'

# Many shares, in argument order whatever order they end in: the first share is the slow
# one, so that under -j 3 the others end first.
{
  cat "$fixtures/projects.expected"
  records_for '\\fs02\projects' "$fixtures/projects.expected"
  records_for '\\fs 03\projects' "$fixtures/projects.expected"
} > "$work/expected"
for jobs in 1 3; do
  run "many-$jobs" 0 -j "$jobs" all.records '\\fs01\projects' '\\fs02\projects' '\\fs 03\projects'
  same_file "three shares, -j $jobs" "$work/expected" "$out"
  summaries "many-$jobs" 3
done
# shellcheck disable=SC2016 # the stand-in's own $1.
printf '#!/bin/sh\ncase $1 in *fs01*) sleep 0.5 ;; esac\nexec sh "%s/stand-in-client" "%s" "$1"\n' \
  "$recipes" "$fixtures" > "$work/first-slow"
chmod +x "$work/first-slow"
LIST_SHARE=$work/first-slow
run order 0 -j 3 all.records '\\fs01\projects' '\\fs02\projects' '\\fs 03\projects'
same_file 'three shares, the first ending last' "$work/expected" "$out"
LIST_SHARE="sh $recipes/stand-in-client $work/f*x"

# The client's output in each line-end form gives the same records.
for form in crlf cr; do
  mkdir "$work/$form-client"
  in_form "$form" < "$fixtures/projects.client" > "$work/$form-client/projects.client"
  LIST_SHARE="sh $recipes/stand-in-client $work/$form-client"
  run "form-$form" 0 all.records '\\fs01\projects'
  same_file "client output in $form" "$fixtures/projects.expected" "$out"
done
LIST_SHARE="sh $recipes/stand-in-client $work/f*x"

# Lines not in a listing's layout, and a NUL byte: named with their line numbers after
# the share, counted in its summary, and the records, in RECORDS.failed, unclist's to the
# byte for what unclist-clean makes of the same output.
printf '  odd\000name.txt                       A        5  Tue Dec 22 16:14:19 2026\n' > "$work/nul.client"
for capture in localized-date merged-messages name-with-lf old-dialect nul; do
  mkdir "$work/capture-$capture"
  if [ "$capture" = nul ]; then from=$work; else from=$fixtures; fi
  cp "$from/$capture.client" "$work/capture-$capture/projects.client"
  LIST_SHARE="sh $recipes/stand-in-client $work/capture-$capture"
  run "flagged-$capture" 3 all.records '\\fs01\projects'
  [ -e "$out" ] && fail "$capture: made RECORDS"
  unclist-clean '\\fs01\projects' < "$from/$capture.client" 2> /dev/null | unclist > "$work/expected"
  same_file "$capture: the records" "$work/expected" "$out.failed"
  if [ "$capture" = nul ]; then
    said='unclist-shares: \\fs01\projects: the input holds 1 NUL byte'
  else
    said='unclist-shares: \\fs01\projects: line [0-9]*: '
  fi
  grep -q -e "^$(printf '%s' "$said" | sed 's/\\/\\\\/g')" "$work/flagged-$capture/stderr" ||
    fail "$capture: not named: $said"
  summaries "flagged-$capture" 1
done
LIST_SHARE="sh $recipes/stand-in-client $work/f*x"

# A directory the client could not read: the share is complete with gaps. RECORDS is
# written with every share's records, status 1, the gap and the share named; no
# RECORDS.failed.
run denied 1 -j 2 all.records '\\fs01\projects' '\\fs01\denied' '\\fs02\projects'
[ -e "$out.failed" ] && fail 'denied: made RECORDS.failed'
{
  cat "$fixtures/projects.expected"
  records_for '\\fs01\denied' "$fixtures/projects-denied.expected"
  records_for '\\fs02\projects' "$fixtures/projects.expected"
} > "$work/expected"
same_file 'denied: RECORDS with the gap' "$work/expected" "$out"
for said in 'NT_STATUS_ACCESS_DENIED listing \Private\*' 'all.records is written, but for the gaps named above' \
  '\\fs01\denied: 9 files, 6442452461 bytes (6.1G), 1 directory not listed, 0 files passed over, 0 lines flagged, client status 1: complete with gaps'; do
  grep -q -F -e "$said" "$work/denied/stderr" || fail "denied: did not say $said"
done
grep -q -F -e 'the client exited with status 1' "$work/denied/stderr" && fail 'denied: the client status 1 of a listing with gaps taken for a failure'
summaries denied 3
if [ "$(grep -c -F -e '\\fs01\projects:' "$work/denied/stderr")" -ne 1 ] ||
  ! grep -q -F -e '\\fs01\projects: 9 files' "$work/denied/stderr"; then
  fail 'denied: said more of a good share than its summary'
fi

# The run's status from its shares' outcomes: the worst of them (failed over gaps over
# complete), RECORDS or RECORDS.failed with it, and the message for a RECORDS that was
# not there before ("was not written") or was ("is as it was").
while IFS='|' read -r what expected made said roots; do
  dir=$work/outcome-$what
  mkdir "$dir"
  [ "$what" = 'failed-over-old' ] && cp "$fixtures/projects.expected" "$dir/all.records"
  set -f
  # shellcheck disable=SC2086 # a row's roots are words.
  (cd "$dir" && unclist-shares -j 2 all.records $roots 2> stderr)
  status=$?
  set +f
  [ "$status" -eq "$expected" ] || fail "outcome $what: exit status $status, not $expected"
  [ -e "$dir/$made" ] || fail "outcome $what: no $made"
  [ -z "$said" ] || grep -q -F -e "$said" "$dir/stderr" || fail "outcome $what: did not say $said"
  [ "$made" = all.records ] && [ -e "$dir/all.records.failed" ] && fail "outcome $what: made RECORDS.failed"
done << 'CASES'
complete|0|all.records||\\fs01\projects \\fs02\projects
gaps|1|all.records|: complete with gaps|\\fs01\projects \\fs02\denied
failed|3|all.records.failed|all.records was not written, and the records gathered are in all.records.failed|\\fs01\projects \\fs02\nosuch
failed-over-gaps|3|all.records.failed|\\fs02\nosuch: 0 files|\\fs01\denied \\fs02\nosuch
failed-over-old|3|all.records.failed|all.records is as it was, and the records gathered are in all.records.failed|\\fs02\nosuch
CASES

# Every outcome at once under -j 3, the slowest share first: each share's records in
# RECORDS.failed in argument order, each failure named after its own share.
# shellcheck disable=SC2016 # the stand-in's own $1.
printf '#!/bin/sh\ncase $1 in\n  *fs01*) sleep 0.3 ;;\n  *flagged) exec cat "%s/merged-messages.client" ;;\nesac\nexec sh "%s/stand-in-client" "%s" "$1"\n' \
  "$fixtures" "$recipes" "$fixtures" > "$work/mixed-client"
chmod +x "$work/mixed-client"
LIST_SHARE=$work/mixed-client
run mixed 3 -j 3 all.records '\\fs01\projects' '\\fs02\nosuch' '\\fs02\flagged' '\\fs02\denied' '\\fs03\projects'
LIST_SHARE="sh $recipes/stand-in-client $work/f*x"
{
  cat "$fixtures/projects.expected"
  printf '%s\n' '\\fs02\nosuch' | unclist
  unclist-clean '\\fs02\flagged' < "$fixtures/merged-messages.client" 2> /dev/null | unclist
  records_for '\\fs02\denied' "$fixtures/projects-denied.expected"
  records_for '\\fs03\projects' "$fixtures/projects.expected"
} > "$work/expected"
same_file 'every outcome under -j 3' "$work/expected" "$out.failed"
for said in '\\fs02\nosuch: the client exited with status 1' '\\fs02\flagged: line 10: ' \
  '\\fs02\denied: the client could not list a directory: NT_STATUS_ACCESS_DENIED' \
  '\\fs02\denied: 9 files, 6442452461 bytes (6.1G), 1 directory not listed, 0 files passed over, 0 lines flagged, client status 1: complete with gaps' \
  '\\fs02\nosuch: 0 files, 0 bytes (0), 0 directories not listed, 0 files passed over, 0 lines flagged, client status 1: failed' \
  'total: 5 shares, 2 complete, 1 with gaps, 2 failed (\\fs02\nosuch, \\fs02\flagged); ' \
  '\\fs02\flagged: 3 files, '; do # the records unclist wrote, not the 2 files the check counted
  grep -q -F -e "$said" "$work/mixed/stderr" || fail "every outcome under -j 3: did not say $said"
done
summaries mixed 5

# --summary: a CSV row a share, read back by a CSV reader (quoted cells with commas and
# quotes, header first): each row's counts are what RECORDS.failed holds of that share
# (its records, their sizes added), and the outcomes and reasons as the run said them.
dir=$work/summary
mkdir "$dir"
(cd "$dir" && LIST_SHARE=$work/mixed-client unclist-shares -j 3 --summary estate.csv all.records '\\fs01\projects' \
  '\\fs02\nosuch' '\\fs02\flagged' '\\fs02\denied' '\\fs,"03\projects' 2> stderr)
[ "$?" -eq 3 ] || fail 'summary: exit status'
only_files 'summary' "$dir" all.records.failed estate.csv stderr
# csv_rows FILE: each row of the CSV FILE as its cells joined by '|', a quote-aware reader.
csv_rows() {
  perl -e 'local $/; $_ = <>; while (/\G((?:"(?:[^"]|"")*"|[^,\n]*)(?:,(?:"(?:[^"]|"")*"|[^,\n]*))*)\n/gc) {
    my $row = $1; my @cells;
    while ($row =~ /\G(?:"((?:[^"]|"")*)"|([^,]*))(,|$)/gc) { my ($q, $p, $e) = ($1, $2, $3); push @cells, defined $q ? $q =~ s/""/"/gr : $p; last if $e eq "" }
    print join("|", @cells), "\n" } die "not CSV at byte " . pos() . "\n" if (pos() // 0) != length' "$1"
}
csv_rows "$dir/estate.csv" > "$dir/rows" || fail 'summary: not CSV'
while IFS='|' read -r root outcome files bytes dirs passed flagged client tries seconds reason; do
  case $root in root)
    [ "$outcome|$files|$bytes|$dirs|$passed|$flagged|$client|$tries|$seconds|$reason" = \
      'outcome|files|bytes|directories_not_listed|files_passed_over|lines_flagged|client_status|tries|seconds|reason' ] ||
      fail 'summary: header'
    continue ;;
  esac
  grep -F -e "$root\\" "$dir/all.records.failed" > "$dir/own" || :
  [ "$files" = "$(wc -l < "$dir/own" | tr -d ' ')" ] || fail "summary, $root: $files files, not the records written"
  [ "$bytes" = "$(awk -F'|' '{ t += $NF } END { printf "%d", t }' "$dir/own")" ] || fail "summary, $root: bytes $bytes"
  [ "$tries" = 1 ] || fail "summary, $root: tries $tries"
  case $seconds in [0-9]*.[0-9][0-9][0-9]) ;; *) fail "summary, $root: seconds $seconds" ;; esac
  printf '%s|%s|%s|%s|%s|%s\n' "$root" "$outcome" "$dirs" "$passed" "$flagged" "$client|$reason" >> "$dir/got"
done < "$dir/rows"
cat > "$dir/want" << 'ROWS'
\\fs01\projects|complete|0|0|0|0|
\\fs02\nosuch|failed|0|0|0|1|the client exited with status 1
\\fs02\flagged|failed|0|0|1|0|lines flagged
\\fs02\denied|complete with gaps|1|0|0|1|gaps: 1 directory not listed, 0 files passed over
\\fs,"03\projects|complete|0|0|0|0|
ROWS
same_file 'summary: the rows' "$dir/want" "$dir/got"
grep -q -F '"\\fs,""03\projects",complete,' "$dir/estate.csv" || fail 'summary: a root with a comma and a quote not quoted'

# One records file through runs of each outcome in turn, all of the one share: after each
# exactly one of RECORDS and RECORDS.failed is this run's: a run's RECORDS, complete or
# with gaps (an earlier .failed of the same share gone), or a failed run's RECORDS.failed
# beside the RECORDS of the last run that wrote it.
mkdir "$work/turns"
LIST_SHARE="sh $commands/case-client $work/turns.case $fixtures"
records_for '\\fs01\projects' "$fixtures/projects-denied.expected" > "$work/denied.expected"
for turn in "good 0 all.records $fixtures/projects.expected" \
  "denied 1 all.records $work/denied.expected" \
  "good 0 all.records $fixtures/projects.expected" \
  "killed 3 all.records.failed -" \
  "good 0 all.records $fixtures/projects.expected"; do
  # shellcheck disable=SC2086 # a row's fields are words.
  set -- $turn
  echo "$1" > "$work/turns.case"
  run turns "$2" all.records '\\fs01\projects'
  [ "$4" = - ] || same_file "turns, $1: $3" "$4" "$work/turns/$3"
  case $2 in
    3) same_file "turns, $1: RECORDS of the last good run" "$fixtures/projects.expected" "$work/turns/all.records" ;;
    *) [ -e "$work/turns/all.records.failed" ] && fail "turns, $1: a .failed of an earlier run stayed" ;;
  esac
done
LIST_SHARE="sh $recipes/stand-in-client $work/f*x"

# roots_of FILE: the share roots whose records FILE holds, in order, each once.
roots_of() {
  sed 's/^\(\\\\[^\\]*\\[^\\]*\)\\.*/\1/' "$1" | uniq
}

# A run never takes away records an earlier run gathered of shares it does not list:
# RECORDS.failed of forty shares (one failed) stays as it is when one of them is listed
# again and done; listed again and failed, its records are this run's and the other 39
# shares' follow, as they were.
dir=$work/forty
mkdir "$dir"
forty=
for share in $(seq 1 40); do forty="$forty \\\\fs01\\s$share"; done
echo good > "$dir/case"
# shellcheck disable=SC2016 # the stand-in's own $1.
printf '#!/bin/sh\ncase $1 in *s7) head -n 12 "%s/projects.client"; kill -s KILL $$ ;; esac\nexec cat "%s/projects.client"\n' \
  "$fixtures" "$fixtures" > "$dir/s7-killed"
chmod +x "$dir/s7-killed"
set -f
# shellcheck disable=SC2086 # the roots are words.
(cd "$dir" && LIST_SHARE=$dir/s7-killed unclist-shares -j 4 all.records $forty 2> stderr)
status=$?
set +f
[ "$status" -eq 3 ] || fail "forty shares, one failed: exit status $status"
[ "$(roots_of "$dir/all.records.failed" | wc -l)" -eq 40 ] || fail 'forty shares: not forty in RECORDS.failed'
cp "$dir/all.records.failed" "$dir/forty.failed"
(cd "$dir" && LIST_SHARE="sh $commands/case-client $dir/case $fixtures" unclist-shares all.records '\\fs01\s7' 2> stderr) ||
  fail 'forty shares, one rerun: exit status'
same_file 'forty shares, one rerun: RECORDS' "$(records_for '\\fs01\s7' "$fixtures/projects.expected" > "$dir/s7" && echo "$dir/s7")" "$dir/all.records"
same_file 'forty shares, one rerun: RECORDS.failed kept' "$dir/forty.failed" "$dir/all.records.failed"
grep -q -F 'all.records.failed is kept' "$dir/stderr" || fail 'forty shares, one rerun: not said that RECORDS.failed is kept'
echo killed > "$dir/case"
(cd "$dir" && LIST_SHARE="sh $commands/case-client $dir/case $fixtures" unclist-shares all.records '\\fs01\s7' 2> stderr)
[ "$?" -eq 3 ] || fail 'forty shares, one rerun failing: exit status'
{
  grep -F '\\fs01\s7\' "$dir/all.records.failed"
  grep -v -F '\\fs01\s7\' "$dir/forty.failed"
} > "$dir/expected"
same_file 'forty shares, one rerun failing: RECORDS.failed' "$dir/expected" "$dir/all.records.failed"
[ "$(roots_of "$dir/all.records.failed" | head -n 1)" = '\\fs01\s7' ] || fail 'forty shares, one rerun failing: its records not first'
grep -q -F 'earlier run gathered of 39 shares' "$dir/stderr" || fail 'forty shares, one rerun failing: the carried records not named'

# Client outputs that no command may take for complete without a word
# (tests/fixtures/outputs/cases), each the output of \\fs01\projects with client status 0:
# a share whose files are missing from the records but for gaps fails whatever the
# client's status (RECORDS is not made, status 3); one with gaps gives RECORDS with status
# 1; either way the fault is named after the share, and no record is there twice.
while IFS='	' read -r case end said; do
  case $case in '#'* | '') continue ;; esac
  mkdir "$work/output-$case"
  cp "$fixtures/outputs/$case.client" "$work/output-$case/projects.client"
  LIST_SHARE="sh $recipes/stand-in-client $work/output-$case"
  if [ "$end" = gaps ]; then
    run "case-$case" 1 all.records '\\fs01\projects'
    written=$out
    [ -e "$out.failed" ] && fail "$case ($end): made RECORDS.failed"
  else
    run "case-$case" 3 all.records '\\fs01\projects'
    written=$out.failed
    [ -e "$out" ] && fail "$case ($end): made RECORDS"
  fi
  grep -q -F -e "unclist-shares: \\\\fs01\\projects: " "$work/case-$case/stderr" || fail "$case: nothing said of the share"
  grep -q -F -e "$said" "$work/case-$case/stderr" || fail "$case: did not say $said"
  [ -z "$(sort "$written" | uniq -d)" ] || fail "$case: a record twice"
  summaries "case-$case" 1
done < "$fixtures/outputs/cases"
LIST_SHARE="sh $recipes/stand-in-client $work/f*x"

# A client killed: its output is cut short even when it held directory error lines and a
# whole last line, which a client that exits by itself ends a listing with gaps with.
mkdir "$work/killed-cases"
while IFS='|' read -r outcome said; do
  echo "$outcome" > "$work/killed-cases/case"
  LIST_SHARE="sh $commands/case-client $work/killed-cases/case $fixtures"
  run "client-$outcome" 3 all.records '\\fs01\projects'
  [ -e "$out" ] && fail "client $outcome: made RECORDS"
  for text in "$said" '\\fs01\projects: the client was ended by signal 9'; do
    grep -q -F -e "$text" "$work/client-$outcome/stderr" || fail "client $outcome: did not say $text"
  done
done << 'CASES'
killed|no closing summary line: the listing may be cut short
gaps-killed|the client did not exit by itself: the listing may be cut short
CASES
LIST_SHARE="sh $recipes/stand-in-client $work/f*x"

# A process the client started holds its output open after the client exited: after a
# short grace period its group is stopped and the share fails, well before that process
# would have let go (30 s); it is gone after the run.
mkdir "$work/held"
echo held > "$work/held/case"
start=$(date +%s)
LIST_SHARE="sh $commands/case-client $work/held/case $fixtures"
run held-open 3 -j 2 all.records '\\fs01\projects' '\\fs02\projects'
LIST_SHARE="sh $recipes/stand-in-client $work/f*x"
[ $(($(date +%s) - start)) -lt 20 ] || fail 'output held open: waited for the process holding it'
grep -q -F '\\fs01\projects: the client'"'"'s output was held open by another process' "$work/held-open/stderr" ||
  fail 'output held open: not said'
# shellcheck disable=SC2046 # one word for each PID.
gone $(cat "$work/held/case.pids") || fail 'output held open: the process holding it still runs'

# Any number of shares at any JOBS, kept or not: seventy shares under -j 64 with their
# listings kept, in argument order.
mkdir "$work/seventy" "$work/seventy/kept"
roots=
: > "$work/seventy/expected"
for share in $(seq 1 70); do
  roots="$roots \\\\fs$share\\projects"
  records_for "\\\\fs$share\\projects" "$fixtures/projects.expected" >> "$work/seventy/expected"
done
set -f
# shellcheck disable=SC2086 # the roots are words.
(cd "$work/seventy" && unclist-shares -j 64 --keep-listings kept all.records $roots 2> stderr)
status=$?
set +f
[ "$status" -eq 0 ] || fail "seventy shares under -j 64, kept: exit status $status"
same_file 'seventy shares under -j 64, kept: RECORDS' "$work/seventy/expected" "$work/seventy/all.records"
[ "$(find "$work/seventy/kept" -name 'fs*,projects.client' | wc -l)" -eq 70 ] ||
  fail 'seventy shares under -j 64: not seventy listings kept'
[ "$(find "$work/seventy/kept" -name '.*' | wc -l)" -eq 0 ] || fail 'seventy shares under -j 64: left a file in kept'
# Under the usual soft limit of open files, raised by the command as far as the hard limit
# allows: here a soft limit of 256 and 120 shares kept (three files kept, and locked, a
# share).
# shellcheck disable=SC3045 # the shells the tests run under (dash, bash) take -S and -H.
hard=$(ulimit -H -n)
mkdir "$work/many-kept" "$work/many-kept/kept"
roots= && : > "$work/many-kept/expected"
for share in $(seq 1 120); do
  roots="$roots \\\\fs$share\\projects"
  records_for "\\\\fs$share\\projects" "$fixtures/projects.expected" >> "$work/many-kept/expected"
done
# shellcheck disable=SC3045
if (ulimit -S -n 256) 2> /dev/null && { [ "$hard" = unlimited ] || [ "$hard" -ge 2048 ]; }; then
  set -f
  # shellcheck disable=SC2086,SC3045 # the roots are words.
  (cd "$work/many-kept" && ulimit -S -n 256 && unclist-shares -j 8 --keep-listings kept all.records $roots 2> stderr)
  status=$?
  set +f
  [ "$status" -eq 0 ] || { fail "120 shares kept under a soft limit of 256 open files: exit status $status"; tail -n 3 "$work/many-kept/stderr"; }
  same_file '120 shares kept under a soft limit of 256 open files: RECORDS' "$work/many-kept/expected" "$work/many-kept/all.records"
else
  echo 'SKIP many shares kept under a low soft limit of open files: the hard limit is below 2048'
fi
# Under a hard limit too low for the locks of the kept files: said at once, status 2, no
# client started and nothing written.
mkdir "$work/few-files" "$work/few-files/kept"
printf '#!/bin/sh\n: > "%s/started"\n' "$work/few-files" > "$work/few-files/mark-client"
chmod +x "$work/few-files/mark-client"
set -f
# shellcheck disable=SC2086,SC3045 # the roots are words; dash and bash take -n.
(cd "$work/few-files" && ulimit -n 100 && LIST_SHARE=./mark-client unclist-shares -j 8 --keep-listings kept \
  all.records $roots 2> stderr)
status=$?
set +f
[ "$status" -eq 2 ] || fail "kept shares past the limit of open files: exit status $status"
grep -q -F 'unclist-shares: 120 shares kept in kept hold 360 files open for the whole run, and the limit of open files is 100' \
  "$work/few-files/stderr" || fail 'kept shares past the limit of open files: not said'
only_files 'kept shares past the limit of open files' "$work/few-files" kept mark-client stderr
only_files 'kept shares past the limit of open files: kept' "$work/few-files/kept"

# unclist stopping early with status 0, beside a copy of unclist-shares: the records
# written are fewer than the files listed, and the share fails.
mkdir "$work/early"
cp "$shares" "$work/early/unclist-shares"
ln -s "$commands/early-unclist" "$work/early/unclist"
REAL_UNCLIST=$(command -v unclist)
export REAL_UNCLIST
for early in reads cut; do
  (cd "$work/early" && EARLY=$early ./unclist-shares all.records '\\fs01\projects' 2> stderr)
  status=$?
  [ "$status" -eq 3 ] || fail "unclist stopping early ($early): exit status $status"
  [ -e "$work/early/all.records" ] && fail "unclist stopping early ($early): made RECORDS"
  grep -q -F '\\fs01\projects: unclist wrote ' "$work/early/stderr" || fail "unclist stopping early ($early): not said"
  rm -f "$work/early/all.records.failed"
done

# Usage errors: status 2, no client started (it would leave a mark), nothing written.
mkdir "$work/usage" "$work/usage/dir.records" "$work/usage/kept"
printf '#!/bin/sh\n: > "%s/started"\n' "$work/usage" > "$work/usage/mark-client"
chmod +x "$work/usage/mark-client"
# Lists of roots for --shares-from: the fault is the last root, after good ones.
printf '# roots\n\\\\fs01\\projects\n\n\\\\FS01\\Projects\n' > "$work/usage/case-twice.list"
printf '\\\\fs01\\projects\n\\\\fs02\\projects\\sub\n' > "$work/usage/bad.list"
printf '\\\\fs01\\projects\n' > "$work/usage/one.list"
lists='case-twice.list bad.list one.list'
cp "$fixtures/projects.expected" "$work/usage/old.records"
while IFS='|' read -r what words; do
  set -f
  # shellcheck disable=SC2086 # a row's arguments are words.
  set -- $words
  set +f
  (cd "$work/usage" && LIST_SHARE=${client:-./mark-client} unclist-shares "$@" > stdout 2> stderr)
  status=$?
  [ "$status" -eq 2 ] || fail "usage, $what: exit status $status"
  [ -e "$work/usage/started" ] && fail "usage, $what: started the client"
  [ -s "$work/usage/stdout" ] && fail "usage, $what: wrote on standard output"
  grep -q '^unclist-shares: ' "$work/usage/stderr" || fail "usage, $what: no message"
  same_file "usage, $what: RECORDS" "$fixtures/projects.expected" "$work/usage/old.records"
  # shellcheck disable=SC2086 # the lists are words.
  only_files "usage, $what" "$work/usage" old.records dir.records kept mark-client stdout stderr $lists
  rm -f "$work/usage/started"
done << 'CASES'
nothing|
no share root|old.records
RECORDS a share root|\\fs01\projects \\fs02\projects
a bad root after good ones|old.records \\fs01\projects \\fs02\projects \fs03\projects
a root with two shares|old.records \\fs01\projects\sub
a root given twice|old.records \\fs01\projects \\fs01\projects
a root given twice in another case|old.records \\fs01\projects \\fs02\data \\FS01\PROJECTS
a root of the file given twice in another case|--shares-from case-twice.list old.records
a root of the file an argument gave in another case|--shares-from one.list old.records \\FS01\projects
a bad root in the file|--shares-from bad.list old.records \\fs03\projects
no file of roots|--shares-from no.list old.records
an empty file of roots|--shares-from /dev/null old.records
--shares-from without a value|old.records --shares-from
the summary a directory|--summary dir.records old.records \\fs01\projects
JOBS 0|-j 0 old.records \\fs01\projects
JOBS not a number|-j x old.records \\fs01\projects
JOBS negative|-j -1 old.records \\fs01\projects
JOBS with a sign|-j +2 old.records \\fs01\projects
JOBS too many|-j 101 old.records \\fs01\projects
JOBS missing|old.records \\fs01\projects -j
an unknown option|--jobs=2 old.records \\fs01\projects
RECORDS a directory|dir.records \\fs01\projects
no directory to keep listings in|--keep-listings nowhere old.records \\fs01\projects
--resume without kept listings|--resume old.records \\fs01\projects
a share timeout of 0|--share-timeout 0 old.records \\fs01\projects
a share timeout in days|--share-timeout 2d old.records \\fs01\projects
a share timeout past a week|--share-timeout 169h old.records \\fs01\projects
a stall timeout with a fraction|--stall-timeout 1.5s old.records \\fs01\projects
a stall timeout without a number|--stall-timeout s old.records \\fs01\projects
retries too many|--retries 11 old.records \\fs01\projects
retries negative|--retries -1 old.records \\fs01\projects
CASES
LIST_SHARE=no-such-command-here unclist-shares "$work/usage/x.records" '\\fs01\projects' 2> "$work/usage/stderr"
[ "$?" -eq 2 ] || fail 'no client command: not a usage error'
grep -q -F "no command 'no-such-command-here'" "$work/usage/stderr" || fail 'no client command: not named'
[ -e "$work/usage/x.records" ] && fail 'no client command: made a file'
# A root given twice in another case, or a fault in a file of roots, is named as the
# server sees it, with the file's line.
while IFS='|' read -r words said; do
  set -f
  # shellcheck disable=SC2086 # a row's arguments are words.
  (cd "$work/usage" && LIST_SHARE=./mark-client unclist-shares $words 2> stderr)
  set +f
  grep -q -F -e "$said" "$work/usage/stderr" || fail "usage: did not say $said"
done << 'CASES'
old.records \\fs01\projects \\fs02\data \\FS01\PROJECTS|share root given twice: \\FS01\PROJECTS is the share \\fs01\projects
--shares-from case-twice.list old.records|--shares-from case-twice.list line 4: share root given twice: \\FS01\Projects is the share \\fs01\projects
--shares-from bad.list old.records|--shares-from bad.list line 2: not a share root
CASES
unclist-shares --help > "$work/usage/help" || fail '--help: not status 0'
grep -q '^usage: unclist-shares ' "$work/usage/help" || fail '--help: no usage on standard output'
unclist-shares --version | grep -q '^unclist-shares (unclist) [0-9]' || fail '--version'

# --shares-from: the roots of a file (comments, blank lines, blanks, a CR before the line
# end) after those of the arguments, in that order; from standard input with '-'.
dir=$work/from
mkdir "$dir"
printf '# the estate\n\n\\\\fs02\\projects\n  # not this\n \t\n\\\\fs 03\\projects\r\n' > "$dir/roots"
{
  cat "$fixtures/projects.expected"
  records_for '\\fs02\projects' "$fixtures/projects.expected"
  records_for '\\fs 03\projects' "$fixtures/projects.expected"
} > "$dir/expected"
for from in file stdin; do
  rm -f "$dir/all.records"
  if [ "$from" = file ]; then
    (cd "$dir" && unclist-shares -j 2 --shares-from roots all.records '\\fs01\projects' 2> stderr)
  else
    (cd "$dir" && unclist-shares --shares-from - all.records '\\fs01\projects' < roots 2> stderr)
  fi
  status=$?
  [ "$status" -eq 0 ] || fail "--shares-from ($from): exit status $status"
  same_file "--shares-from ($from): RECORDS" "$dir/expected" "$dir/all.records"
  summaries from 3
done
(cd "$dir" && unclist-shares --shares-from - all.records <&- 2> stderr)
[ "$?" -eq 2 ] || fail '--shares-from - with standard input closed: not status 2'
grep -q -F 'cannot read standard input: it is closed' "$dir/stderr" || fail '--shares-from - closed: not said'

# --keep-listings: each client's output as it came, under a name made safe from its root.
mkdir "$work/keep" "$work/keep/kept"
printf 'old\n' > "$work/keep/kept/fs01,projects.client"
(cd "$work/keep" && unclist-shares --keep-listings kept all.records '\\fs01\projects' \
  '\\fs 03$.x\projects' '\\.x\projects' 2> stderr) ||
  fail '--keep-listings: exit status'
for name in 'fs01,projects.client' 'fs%2003%24.x,projects.client' '%2Ex,projects.client'; do
  same_file "--keep-listings: $name" "$fixtures/projects.client" "$work/keep/kept/$name"
done
only_files '--keep-listings' "$work/keep/kept" 'fs01,projects.client' 'fs%2003%24.x,projects.client' \
  '%2Ex,projects.client' 'fs01,projects.err' 'fs%2003%24.x,projects.err' '%2Ex,projects.err' \
  'fs01,projects.outcome' 'fs%2003%24.x,projects.outcome' '%2Ex,projects.outcome'
(cd "$work/keep" && unclist-shares --keep-listings=kept all.records '\\fs01\denied' 2> stderr)
[ "$?" -eq 1 ] || fail '--keep-listings, denied: exit status, not 1 for its gaps'
same_file '--keep-listings: a share with gaps kept' "$fixtures/projects-denied.client" "$work/keep/kept/fs01,denied.client"

# The client's standard error: each line repeated after its share, whatever JOBS, with
# control bytes escaped and a long line cut; the first 20 lines, then their count; and kept
# byte for byte as SERVER,SHARE.err beside the kept listing.
dir=$work/client-errors
mkdir "$dir" "$dir/kept"
# shellcheck disable=SC2016 # the stand-in's own $1.
printf '#!/bin/sh\nprintf "session for %%s\\n" "$1" >&2\nprintf "bell\\007 and esc\\033[2J\\n" >&2\nhead -c 300 /dev/zero | tr "\\0" x >&2\necho >&2\ncase $1 in *many) seq 1 30 >&2 ;; esac\nprintf "no line end" >&2\nexec cat "%s/projects.client"\n' \
  "$fixtures" > "$dir/talking-client"
chmod +x "$dir/talking-client"
(cd "$dir" && LIST_SHARE=$dir/talking-client unclist-shares -j 2 --keep-listings kept all.records '\\fs01\projects' \
  '\\fs02\many' 2> stderr) || fail 'client messages: exit status'
long=$(head -c 200 /dev/zero | tr '\0' x)
for said in '\\fs01\projects: client: session for \\fs01\projects' \
  '\\fs02\many: client: session for \\fs02\many' \
  '\\fs01\projects: client: bell\x07 and esc\x1B[2J' \
  "\\\\fs01\\projects: client: $long..." \
  '\\fs01\projects: client: no line end' \
  '\\fs02\many: client: 14 more lines on standard error, kept in kept/fs02,many.err'; do
  grep -q -x -F -e "unclist-shares: $said" "$dir/stderr" || fail "client messages: did not say $said"
done
[ "$(grep -c -F -e '\\fs02\many: client: ' "$dir/stderr")" -eq 21 ] || fail 'client messages: not the first 20 lines and a count'
grep -q -F -e "$(printf '\007')" "$dir/stderr" && fail 'client messages: a control byte repeated as it is'
for root in 'fs01,projects' 'fs02,many'; do
  case $root in fs01*) share='\\fs01\projects' ;; *) share='\\fs02\many' ;; esac
  sh "$dir/talking-client" "$share" 2> "$dir/want.err" > /dev/null
  same_file "client messages: $root.err" "$dir/want.err" "$dir/kept/$root.err"
done

# A rerun keeps RECORDS' mode and group, and RECORDS.failed gets them too.
mkdir "$work/mode"
cp "$fixtures/projects.expected" "$work/mode/all.records"
chmod 0640 "$work/mode/all.records"
group=$(id -g)
for other in $(id -G) 1 2; do
  [ "$other" != "$group" ] && chgrp "$other" "$work/mode/all.records" 2> /dev/null && group=$other && break
done
(umask 022 && cd "$work/mode" && unclist-shares all.records '\\fs01\projects' 2> /dev/null)
[ "$(stat -c '%a %g' "$work/mode/all.records")" = "640 $group" ] ||
  fail "rerun: RECORDS is $(stat -c '%a %g' "$work/mode/all.records"), not 640 $group"
(umask 022 && cd "$work/mode" && unclist-shares all.records '\\fs01\nosuch' 2> /dev/null)
[ "$(stat -c '%a %g' "$work/mode/all.records.failed")" = "640 $group" ] ||
  fail "rerun: RECORDS.failed is $(stat -c '%a %g' "$work/mode/all.records.failed"), not 640 $group"
(umask 027 && cd "$work/mode" && rm all.records* && unclist-shares all.records '\\fs01\projects' 2> /dev/null)
[ "$(stat -c '%a' "$work/mode/all.records")" = 640 ] || fail 'a new RECORDS: not the mode the umask gives'

# unclist beside a copy of unclist-shares is the one it runs: a stand-in there fails
# after its records (status 5, its report after them). The records are kept without the
# report, which is named on standard error.
mkdir "$work/beside" "$work/fails"
cp "$shares" "$work/beside/unclist-shares"
ln -s "$recipes/failing-unclist" "$work/beside/unclist"
REAL_UNCLIST=$(command -v unclist)
export REAL_UNCLIST
cp "$fixtures/projects.expected" "$work/fails/all.records"
(cd "$work/fails" && "$work/beside/unclist-shares" all.records '\\fs01\projects' '\\fs02\projects' 2> stderr)
status=$?
[ "$status" -eq 3 ] || fail "unclist failing after its records: exit status $status"
same_file 'unclist failing after its records: RECORDS as it was' "$fixtures/projects.expected" "$work/fails/all.records"
same_file 'unclist failing after its records: the records without the report' "$fixtures/projects.expected" \
  "$work/fails/all.records.failed"
grep -q -F '\\fs01\projects: unclist exited with status 5' "$work/fails/stderr" || fail 'unclist failing: not named'
grep -q -F '\\fs01\projects: unclist'"'"'s report: Runtime error 5 at 0x' "$work/fails/stderr" ||
  fail 'unclist failing: its report not named'
grep -q -F '\\fs02\projects: not listed' "$work/fails/stderr" || fail 'unclist failing: a share after it listed'
only_files 'unclist failing after its records' "$work/fails" all.records all.records.failed stderr

# unclist failing as it writes, on a full file system where the test can mount one; else
# past a file-size limit of one block.
big_listing '\\fs01\projects' 2000 | tail -n +2 > "$work/big-projects.client"
mkdir "$work/big"
cp "$work/big-projects.client" "$work/big/projects.client"
if small_fs "$work/full"; then
  echo 'unclist failing: on a full file system (a 64 KiB tmpfs)'
  (cd "$work/full" && LIST_SHARE="sh $recipes/stand-in-client $work/big" unclist-shares all.records \
    '\\fs01\projects' '\\fs02\projects') 2> "$work/full.stderr"
  status=$?
  dir=$work/full
else
  echo 'unclist failing: past a file-size limit (ulimit -f), as no tmpfs can be mounted here'
  mkdir "$work/limit"
  (cd "$work/limit" && ulimit -f 1 && LIST_SHARE="sh $recipes/stand-in-client $work/big" unclist-shares all.records \
    '\\fs01\projects' '\\fs02\projects') 2> "$work/full.stderr"
  status=$?
  dir=$work/limit
fi
[ "$status" -eq 3 ] || fail "unclist failing as it writes: exit status $status"
[ -e "$dir/all.records" ] && fail 'unclist failing as it writes: RECORDS there'
grep -q -e '^unclist-shares: \\\\fs01\\projects: unclist \(exited with status\|was ended by signal\) [1-9]' \
  "$work/full.stderr" || fail 'unclist failing as it writes: not named'
grep -q -e '^Runtime error' "$dir/all.records.failed" 2> /dev/null && fail 'unclist failing as it writes: its report in the records'
only_files 'unclist failing as it writes' "$dir" all.records.failed
release_mounts

# A directory it cannot write in: nothing run, status 2, RECORDS as it was.
mkdir "$work/ro"
cp "$fixtures/projects.expected" "$work/ro/all.records"
if read_only "$work/ro"; then
  (cd "$work/ro" && LIST_SHARE=$work/usage/mark-client unclist-shares all.records '\\fs01\projects' 2> "$work/ro.stderr")
  status=$?
  [ "$status" -eq 2 ] || fail "read-only directory: exit status $status"
  [ -e "$work/usage/started" ] && fail 'read-only directory: started the client'
  same_file 'read-only directory: RECORDS' "$fixtures/projects.expected" "$work/ro/all.records"
  grep -q -F "unclist-shares: cannot lock all.records" "$work/ro.stderr" || fail 'read-only directory: not named'
  release_mounts
else
  echo 'SKIP read-only directory: no read-only bind mount can be made here, and root passes over write permission'
fi

# held ARG...: runs unclist-shares ARG... in $dir, leading a process group of its own,
# with a slow client (it adds its PID to $dir/marks and holds its share open), and waits
# until $count clients hold; sets pid. A background job starts with SIGINT and SIGQUIT
# ignored, which a command keeps ignoring: perl gives them back their defaults.
held() {
  rm -f "$dir/marks" "$dir/marks.stop"
  (cd "$dir" && LIST_SHARE="sh $commands/slow-client $fixtures $dir/marks" &&
    exec perl -e '$SIG{INT} = $SIG{QUIT} = "DEFAULT"; setpgrp(0, 0); exec @ARGV or die' unclist-shares "$@") \
    2> "$dir/stderr" &
  pid=$!
  waited=0
  while [ "$(wc -l 2> /dev/null < "$dir/marks" || echo 0)" -lt "$count" ] && [ "$waited" -lt 300 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  [ "$waited" -lt 300 ] || fail "$name: the clients never held"
}

# ended NAME: waits (at most 10 s) for $pid to end; sets status.
ended() {
  waited=0
  while [ "$waited" -lt 100 ] && [ -e "/proc/$pid" ] && [ "$(sed 's/.*) //' "/proc/$pid/stat" | cut -c1)" != Z ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  [ "$waited" -lt 100 ] || fail "$1: did not end within 10 s of the signal"
  wait "$pid"
  status=$?
}

# Stopped by each signal, sent to the command alone and to its group, while two clients
# hold their shares (a third share waits): ended by that signal, every child stopped and
# reaped, no temporary file and no lock left, RECORDS as it was and no RECORDS.failed.
count=2
for signal in INT TERM HUP QUIT; do
  for to in pid group; do
    name="$signal to the $to"
    dir=$work/stopped-$signal-$to
    mkdir "$dir"
    cp "$fixtures/projects.expected" "$dir/all.records"
    held -j 2 all.records '\\fs01\projects' '\\fs02\projects' '\\fs03\projects'
    children=$(cat "$dir/marks")
    if [ "$to" = pid ]; then kill -s "$signal" "$pid"; else kill -s "$signal" -- "-$pid"; fi
    ended "$name"
    case $signal in INT) number=2 ;; TERM) number=15 ;; HUP) number=1 ;; QUIT) number=3 ;; esac
    [ "$status" -eq $((128 + number)) ] || fail "$name: exit status $status"
    # shellcheck disable=SC2086 # one word for each PID.
    gone $children || fail "$name: left a client running"
    : > "$dir/marks.stop"
    same_file "$name: RECORDS" "$fixtures/projects.expected" "$dir/all.records"
    only_files "$name" "$dir" all.records marks marks.stop stderr
  done
done

# Stopped by SIGTERM with --summary: the summary is written before the command dies of
# the signal, every share not done failed for it; RECORDS as it was, nothing else left.
dir=$work/stopped-summary
mkdir "$dir"
cp "$fixtures/projects.expected" "$dir/all.records"
count=2 name='SIGTERM with --summary' held -j 2 --summary estate.csv all.records '\\fs01\projects' '\\fs02\projects' \
  '\\fs03\projects'
children=$(cat "$dir/marks")
kill -s TERM "$pid"
ended 'SIGTERM with --summary'
[ "$status" -eq 143 ] || fail "SIGTERM with --summary: exit status $status"
# shellcheck disable=SC2086 # one word for each PID.
gone $children || fail 'SIGTERM with --summary: left a client running'
: > "$dir/marks.stop"
same_file 'SIGTERM with --summary: RECORDS' "$fixtures/projects.expected" "$dir/all.records"
only_files 'SIGTERM with --summary' "$dir" all.records estate.csv marks marks.stop stderr
cut -d, -f1,2,11 "$dir/estate.csv" > "$dir/got"
cat > "$dir/want" << 'ROWS'
root,outcome,reason
\\fs01\projects,failed,stopped by signal 15
\\fs02\projects,failed,stopped by signal 15
\\fs03\projects,failed,stopped by signal 15
ROWS
same_file 'SIGTERM with --summary: the rows' "$dir/want" "$dir/got"

# A stop reaches a process a client started and left in its group, though the client
# was reaped: one that ignores SIGTERM gets SIGKILL after the grace period.
dir=$work/stubborn
mkdir "$dir"
echo stubborn > "$dir/case"
(cd "$dir" && LIST_SHARE="sh $commands/case-client $dir/case $fixtures" exec unclist-shares all.records \
  '\\fs01\projects' 2> stderr) &
pid=$!
waited=0
while [ ! -s "$dir/case.pids" ] && [ "$waited" -lt 100 ]; do
  sleep 0.1
  waited=$((waited + 1))
done
sleep 0.2
kill -s TERM "$pid"
ended 'a process left in the group'
[ "$status" -eq 143 ] || fail "a process left in the group: exit status $status"
waited=0
while ! gone "$(cat "$dir/case.pids")" && [ "$waited" -lt 20 ]; do
  sleep 0.1
  waited=$((waited + 1))
done
gone "$(cat "$dir/case.pids")" || fail 'a process left in the group: it still runs after the stop'

# A second run on the same RECORDS while one runs: refused at once, status 2, with no
# client started; the first goes on and writes RECORDS.
dir=$work/locked
mkdir "$dir"
count=1 name=lock held all.records '\\fs01\projects'
(cd "$dir" && LIST_SHARE=$work/usage/mark-client unclist-shares all.records '\\fs02\projects' 2> second.stderr)
[ "$?" -eq 2 ] || fail 'a second run: not refused with status 2'
[ -e "$work/usage/started" ] && fail 'a second run: started its client'
grep -q -F 'unclist-shares: another run is writing all.records' "$dir/second.stderr" || fail 'a second run: not named'
: > "$dir/marks.stop"
ended lock
[ "$status" -eq 0 ] || fail "a second run: the first's exit status $status"
same_file 'a second run: the first'"'"'s RECORDS' "$fixtures/projects.expected" "$dir/all.records"
only_files 'a second run' "$dir" all.records marks marks.stop stderr second.stderr

# SIGKILL: the clients and unclists it started end with it, though no handler runs; what
# is left is named for RECORDS, and the next run removes it, and in the directory of kept
# listings every leftover, of shares that run does not list too.
dir=$work/killed
mkdir "$dir" "$dir/kept"
count=2 name=SIGKILL held -j 2 --keep-listings kept all.records '\\fs01\projects' '\\fs02\projects' '\\fs03\projects'
children="$(cat "$dir/marks") $(cat "/proc/$pid/task/$pid/children")"
kill -s KILL "$pid"
ended SIGKILL
waited=0
# shellcheck disable=SC2086 # one word for each PID.
while ! gone $children && [ "$waited" -lt 50 ]; do
  sleep 0.1
  waited=$((waited + 1))
done
# shellcheck disable=SC2086 # one word for each PID.
gone $children || fail 'SIGKILL: a client or an unclist it started still runs'
: > "$dir/marks.stop"
for file in "$dir"/.all.records.*; do
  case ${file##*/} in
    .all.records.unclist-tmp.?????? | .all.records.unclist-lock) ;;
    *) fail "SIGKILL: left ${file##*/}, which the next run does not remove" ;;
  esac
done
[ "$(find "$dir/kept" -name '.*' | wc -l)" -gt 0 ] || fail 'SIGKILL: no kept listing was being written'
(cd "$dir" && unclist-shares --keep-listings kept all.records '\\fs01\projects' 2> /dev/null) ||
  fail 'after SIGKILL: the next run failed'
same_file 'after SIGKILL: the next run' "$fixtures/projects.expected" "$dir/all.records"
only_files 'after SIGKILL: the next run' "$dir" all.records kept marks marks.stop stderr
only_files 'after SIGKILL: the next run, kept listings' "$dir/kept" 'fs01,projects.client' 'fs01,projects.err' \
  'fs01,projects.outcome'

# calls_of FILE ROOT: how many times the counting stand-in was called for ROOT.
calls_of() {
  grep -c -x -F -e "$2" "$1"
}

# stopped_run DIR SIGNAL: a run of three shares under -j 2, kept in DIR/kept, stopped by
# SIGNAL once the first and the third are done while the second holds its share; then a
# rerun with --resume, which lists only the second.
stopped_run() {
  dir=$1
  mkdir -p "$dir/kept"
  (cd "$dir" && LIST_SHARE="sh $commands/counted-client $fixtures $dir/calls" exec unclist-shares -j 2 \
    --keep-listings kept all.records '\\fs01\projects' '\\fs02\held' '\\fs03\projects' 2> stderr) &
  pid=$!
  waited=0
  until [ -e "$dir/kept/fs03,projects.outcome" ] || [ "$waited" -ge 100 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  [ "$waited" -lt 100 ] || fail "resume after SIG$2: the third share never ended"
  kill -s "$2" "$pid"
  ended "resume after SIG$2"
  case $2 in TERM) number=15 ;; KILL) number=9 ;; esac
  [ "$status" -eq $((128 + number)) ] || fail "resume after SIG$2: exit status $status"
  : > "$dir/calls.stop"
  (cd "$dir" && LIST_SHARE="sh $commands/counted-client $fixtures $dir/calls" unclist-shares -j 2 \
    --keep-listings kept --resume all.records '\\fs01\projects' '\\fs02\held' '\\fs03\projects' 2> resumed.stderr)
  status=$?
  [ "$status" -eq 0 ] || fail "resume after SIG$2: the rerun's exit status $status"
  for root in '\\fs01\projects' '\\fs02\held' '\\fs03\projects'; do
    case $root in *held) want=2 ;; *) want=1 ;; esac
    [ "$(calls_of "$dir/calls" "$root")" -eq "$want" ] || fail "resume after SIG$2: $root listed $(calls_of "$dir/calls" "$root") times"
  done
  {
    cat "$fixtures/projects.expected"
    records_for '\\fs02\held' "$fixtures/projects.expected"
    records_for '\\fs03\projects' "$fixtures/projects.expected"
  } > "$dir/expected"
  same_file "resume after SIG$2: RECORDS" "$dir/expected" "$dir/all.records"
  grep -q -F 'unclist-shares: \\fs01\projects: 9 files, 6442452461 bytes (6.1G), 0 directories not listed, 0 files passed over, 0 lines flagged, converted from its kept listing, client status 0: complete' \
    "$dir/resumed.stderr" || fail "resume after SIG$2: the converted share's line"
}

# --resume after a stop: SIGTERM says what is kept in one line before the command dies
# of it; after SIGKILL, which nothing can say, the kept outcomes are enough.
stopped_run "$work/resume-term" TERM
grep -q -x -F 'unclist-shares: stopped: 2 of 3 shares kept whole in kept; a rerun with --resume lists only the other 1' \
  "$work/resume-term/stderr" || fail 'resume after SIGTERM: no recap line'
[ "$(grep -c 'stopped: ' "$work/resume-term/stderr")" -eq 1 ] || fail 'resume after SIGTERM: not one recap line'
stopped_run "$work/resume-kill" KILL
grep -q 'stopped: ' "$work/resume-kill/stderr" && fail 'resume after SIGKILL: a recap line, though no handler runs'

# --resume converts a kept listing only when it is whole and its outcome says so, to the
# count: a listing cut short, an outcome that lies, is missing or is not one, and the
# share is listed again (here the real share is complete, so the run still gives RECORDS).
dir=$work/resume-faults
mkdir -p "$dir/kept"
LIST_SHARE="sh $commands/counted-client $fixtures $dir/calls"
export LIST_SHARE
(cd "$dir" && unclist-shares --keep-listings kept all.records '\\fs01\projects' '\\fs02\projects' 2> /dev/null) ||
  fail 'resume faults: the first run'
cp "$dir/all.records" "$dir/expected"
cp -R "$dir/kept" "$dir/whole"
outcome=kept/fs01,projects.outcome listing=kept/fs01,projects.client
while IFS='|' read -r what change; do
  rm -rf "$dir/kept" "$dir/calls"
  cp -R "$dir/whole" "$dir/kept"
  (cd "$dir" && eval "$change") || fail "resume faults, $what: the change failed"
  (cd "$dir" && unclist-shares --keep-listings kept --resume all.records '\\fs01\projects' '\\fs02\projects' \
    2> stderr)
  status=$?
  [ "$status" -eq 0 ] || fail "resume faults, $what: exit status $status"
  [ "$(calls_of "$dir/calls" '\\fs01\projects')" -eq 1 ] || fail "resume faults, $what: not listed again"
  [ "$(calls_of "$dir/calls" '\\fs02\projects')" -eq 0 ] || fail "resume faults, $what: the whole one listed again"
  same_file "resume faults, $what: RECORDS" "$dir/expected" "$dir/all.records"
  cmp -s "$fixtures/projects.client" "$dir/$listing" || fail "resume faults, $what: the listing not kept anew"
  grep -q -x -F 'outcome: complete' "$dir/$outcome" || fail "resume faults, $what: the outcome not kept anew"
done << 'CASES'
the listing cut short|head -n 12 "$listing" > cut && mv cut "$listing"
the listing without its closing summary line|grep -v 'blocks available' "$listing" > cut && mv cut "$listing"
a listing with gaps said complete|cp "$fixtures/projects-denied.client" "$listing"
an outcome that says failed|sed 's/^outcome: .*/outcome: failed/' "$outcome" > o && mv o "$outcome"
an outcome with another count of files|sed 's/^files: 9$/files: 8/; s/^records: 9$/records: 8/' "$outcome" > o && mv o "$outcome"
an outcome that says gaps|sed 's/^outcome: .*/outcome: complete with gaps/' "$outcome" > o && mv o "$outcome"
no outcome|rm "$outcome"
an outcome that is not one|printf 'complete\n' > "$outcome"
CASES

# --share-timeout and --stall-timeout: a client listing for too long, and one printing
# nothing for too long, has its process group ended and its share fails with the reason,
# while the other share completes; nothing of the stand-ins is left running.
while IFS='|' read -r option root said; do
  name=limit-${root##*\\}
  dir=$work/$name
  mkdir -p "$dir"
  LIST_SHARE="sh $commands/counted-client $fixtures $dir/calls"
  (cd "$dir" && unclist-shares -j 2 --summary estate.csv "$option" 1 all.records "$root" '\\fs02\projects' \
    2> stderr)
  status=$?
  [ "$status" -eq 3 ] || fail "$option: exit status $status"
  grep -q -F -x "unclist-shares: $root: $said; its client's process group is ended" "$dir/stderr" ||
    fail "$option: not said: $said"
  cut -d, -f1,2,11 "$dir/estate.csv" > "$dir/rows"
  grep -q -F -x "$root,failed,$said" "$dir/rows" || fail "$option: the summary's reason"
  grep -q -F 'unclist-shares: \\fs02\projects: 9 files' "$dir/stderr" || fail "$option: the other share not complete"
  records_for '\\fs02\projects' "$fixtures/projects.expected" > "$dir/expected"
  grep -v -F "$root" "$dir/all.records.failed" > "$dir/others"
  same_file "$option: the other share's records" "$dir/expected" "$dir/others"
  # shellcheck disable=SC2046 # one word for each PID.
  gone $(cat "$dir/calls.pids") || fail "$option: left its client running"
done << 'CASES'
--share-timeout|\\fs01\busy|timed out after 1s
--stall-timeout|\\fs01\silent|stalled: nothing for 1s
CASES

# --retries N: a failed share listed again, up to N times, after a pause; the records of
# a failed try never reach RECORDS (nor RECORDS.failed), and the summary's tries column,
# and each share's line when there were tries to give, say how many tries it took.
while IFS='|' read -r retries root status tries outcome; do
  name=retries-$retries-${root##*\\}
  dir=$work/$name
  mkdir -p "$dir"
  LIST_SHARE="sh $commands/counted-client $fixtures $dir/calls"
  (cd "$dir" && unclist-shares --retries "$retries" --summary estate.csv all.records "$root" '\\fs02\projects' \
    2> stderr)
  got=$?
  [ "$got" -eq "$status" ] || fail "$name: exit status $got"
  [ "$(calls_of "$dir/calls" "$root")" -eq "$tries" ] || fail "$name: listed $(calls_of "$dir/calls" "$root") times"
  cut -d, -f1,2,9 "$dir/estate.csv" > "$dir/rows"
  grep -q -F -x "$root,$outcome,$tries" "$dir/rows" || fail "$name: the summary's tries"
  grep -q -F -x '\\fs02\projects,complete,1' "$dir/rows" || fail "$name: the other share's tries"
  # Without tries to give (--retries 0), the line is as it always was.
  case $retries in 0) said='client status 1' ;; *) said="$tries tries" ;; esac
  grep -F "unclist-shares: $root: " "$dir/stderr" | grep -q -F ", $said: $outcome" || fail "$name: its line"
  { records_for "$root" "$fixtures/projects.expected"; records_for '\\fs02\projects' "$fixtures/projects.expected"; } \
    > "$dir/expected"
  if [ "$outcome" = complete ]; then
    same_file "$name: RECORDS" "$dir/expected" "$dir/all.records"
  else
    { head -n 12 "$fixtures/projects.client" | unclist-clean "$root" 2> /dev/null | unclist
      records_for '\\fs02\projects' "$fixtures/projects.expected"; } > "$dir/expected"
    same_file "$name: RECORDS.failed, the last try's records only" "$dir/expected" "$dir/all.records.failed"
  fi
done << 'CASES'
1|\\fs01\flaky|0|2|complete
0|\\fs01\flaky|3|1|failed
2|\\fs01\never|3|3|failed
CASES
LIST_SHARE="sh $recipes/stand-in-client $work/f*x"
export LIST_SHARE

# A standard error whose reader went away: the first message ends the command by
# SIGPIPE while a client still holds its share, with nothing left behind.
dir=$work/reader-gone
mkdir "$dir"
# shellcheck disable=SC2016 # the stand-in's own $1.
printf '#!/bin/sh\ncase $1 in\n  *nosuch) sleep 1; exit 1 ;;\nesac\nexec sh "%s/slow-client" "%s" "%s/marks" "$1"\n' \
  "$commands" "$fixtures" "$dir" > "$work/reader-gone-client"
chmod +x "$work/reader-gone-client"
(
  (cd "$dir" && LIST_SHARE=$work/reader-gone-client exec unclist-shares -j 2 all.records '\\fs01\projects' \
    '\\fs01\nosuch' 2>&1)
  echo "$?" > "$work/reader-gone.status"
) | true
status=$(cat "$work/reader-gone.status")
[ "$status" -eq 141 ] || fail "reader gone: exit status $status, not 141 (SIGPIPE)"
children=$(cat "$dir/marks" 2> /dev/null)
[ -n "$children" ] || fail 'reader gone: the slow client never held'
# shellcheck disable=SC2086 # one word for each PID.
gone $children || fail 'reader gone: left a client running'
: > "$dir/marks.stop"
only_files 'reader gone' "$dir" marks marks.stop

# Progress on a terminal: a line per running share, redrawn in place; the summary after.
if script -q -c true /dev/null > /dev/null 2>&1; then
  dir=$work/progress
  mkdir "$dir"
  { sleep 1; : > "$dir/marks.stop"; } &
  stopper=$!
  (cd "$dir" && LIST_SHARE="sh $commands/slow-client $fixtures $dir/marks" script -q -e -c \
    "unclist-shares -j 2 all.records '\\\\fs01\\projects' '\\\\fs02\\projects'" typescript > /dev/null 2>&1) ||
    fail 'progress: exit status'
  wait "$stopper"
  grep -q -F 'unclist-shares: 0 of 2 shares done, 2 running, 0:0' "$dir/typescript" ||
    fail 'progress: no head line'
  grep -q -F '  \\fs02\projects: 9 files, 6.1G, ' "$dir/typescript" || fail 'progress: no progress line'
  grep -q "$(printf '\033')\[K" "$dir/typescript" || fail 'progress: not redrawn in place'
  grep -q -F '\\fs02\projects: 9 files' "$dir/typescript" || fail 'progress: no summary'
  { cat "$fixtures/projects.expected"; records_for '\\fs02\projects' "$fixtures/projects.expected"; } > "$work/p12"
  same_file 'progress: RECORDS' "$work/p12" "$dir/all.records"
else
  echo 'SKIP progress: script cannot run a terminal here'
fi

# examples/list-share with CLIENT set to the stand-in, as a user sets it to the client's
# command: under each shell, the client's output and status as they are, a root that
# holds shell characters passed as one word and never run, and a credentials file that
# is missing or that others can read refused.
mkdir "$work/template"
sed "s|^CLIENT=.*|CLIENT='sh $recipes/stand-in-client $fixtures \"\$root\"'|" "$PROJECT_EXAMPLES/list-share" \
  > "$work/template/list-share"
chmod +x "$work/template/list-share"
grep -q "^CLIENT='sh " "$work/template/list-share" || fail 'list-share: CLIENT not set'
printf 'username=u\npassword=p\n' > "$work/template/credentials"
chmod 600 "$work/template/credentials"
LIST_SHARE_CREDENTIALS=$work/template/credentials
export LIST_SHARE_CREDENTIALS
for shell in $shells; do
  # shellcheck disable=SC2016 # a root that holds shell characters, never expanded.
  (cd "$work/template" && "$shell" ./list-share '\\fs01$(touch run)`touch run` \projects' > out 2> err) ||
    fail "list-share ($shell): exit status"
  same_file "list-share ($shell): the client's output" "$fixtures/projects.client" "$work/template/out"
  [ -e "$work/template/run" ] && fail "list-share ($shell): ran what the root holds"
  (cd "$work/template" && "$shell" ./list-share '\\fs01\denied' > out 2> err)
  [ "$?" -eq 1 ] || fail "list-share ($shell): not the client's exit status"
  (cd "$work/template" && "$shell" ./list-share '\\fs01\nosuch' > out 2> err)
  grep -q 'NT_STATUS_BAD_NETWORK_NAME' "$work/template/err" || fail "list-share ($shell): the client's message not on standard error"
  chmod 640 "$work/template/credentials"
  (cd "$work/template" && "$shell" ./list-share '\\fs01\projects' > out 2> err)
  [ "$?" -eq 2 ] || fail "list-share ($shell): a credentials file others can read not refused"
  [ -s "$work/template/out" ] && fail "list-share ($shell): ran the client with a credentials file others can read"
  grep -q -F 'can be read by others' "$work/template/err" || fail "list-share ($shell): not said"
  chmod 600 "$work/template/credentials"
  (cd "$work/template" && LIST_SHARE_CREDENTIALS=nowhere "$shell" ./list-share '\\fs01\projects' > out 2> err)
  [ "$?" -eq 2 ] || fail "list-share ($shell): a missing credentials file not refused"
done
(cd "$work/template" && LIST_SHARE=./list-share unclist-shares all.records '\\fs01\projects' 2> /dev/null) ||
  fail 'list-share under unclist-shares: exit status'
same_file 'list-share under unclist-shares' "$fixtures/projects.expected" "$work/template/all.records"

finish
