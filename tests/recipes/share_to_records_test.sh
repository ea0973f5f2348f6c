# share-to-records: one share, and many into one records file, through a stand-in for
# the client; RECORDS only when every share was listed and converted in full, else
# RECORDS.failed, and never both; nothing changed by a run that is interrupted.
# shellcheck shell=sh source=tests/recipes/lib.sh
# shellcheck disable=SC1003 # backslashes in single quotes are share roots.
. "$(dirname -- "$0")/lib.sh"
# shellcheck source=tests/recipes/outcome.sh
. "$(dirname -- "$0")/outcome.sh"

# LIST_SHARE is split into words, so it may carry the stand-in's own argument; it is
# never expanded as a pattern (here a directory f*x beside a file fAx that it would match).
mkdir "$work/f*x"
cp "$fixtures"/* "$work/f*x"
: > "$work/fAx"
LIST_SHARE="sh $here/stand-in-client $work/f*x"
export LIST_SHARE
# projects.expected for another share root.
records_for() {
  sed "s/^\\\\\\\\fs01\\\\projects\\\\/$(printf '%s\n' "$1" | sed 's/\\/\\\\/g')\\\\/" "$2"
}

# run NAME EXPECTED-STATUS SHARE-ROOT...: share-to-records into $work/NAME/all.records.
run() {
  name=$1 expected_status=$2
  shift 2
  mkdir -p "$work/$name"
  out=$work/$name/all.records
  run_grouped share-to-records "$out" "$@" > "$work/$name/stdout" 2> "$work/$name/stderr"
  status=$?
  [ "$status" -eq "$expected_status" ] || fail "$name: exit status $status"
  [ -s "$work/$name/stdout" ] && fail "$name: wrote on standard output"
  left_behind "$name" "$work/$name" all.records all.records.failed stdout stderr
}

run one 0 '\\fs01\projects'
same_file 'one share' "$fixtures/projects.expected" "$out"
[ -e "$out.failed" ] && fail 'one share: a .failed file'
[ -s "$work/one/stderr" ] && fail 'one share: said something on standard error'

run many 0 '\\fs01\projects' '\\fs02\projects' '\\fs 03\projects'
{
  cat "$fixtures/projects.expected"
  records_for '\\fs02\projects' "$fixtures/projects.expected"
  records_for '\\fs 03\projects' "$fixtures/projects.expected"
} > "$work/expected"
same_file 'three shares into one file' "$work/expected" "$out"

# A directory the client could not read: its records are complete but for it; RECORDS is
# not made, every share's records are in RECORDS.failed and the share is named.
run denied 1 '\\fs01\projects' '\\fs01\denied' '\\fs02\projects'
[ -e "$out" ] && fail 'denied: made RECORDS'
{
  cat "$fixtures/projects.expected"
  records_for '\\fs01\denied' "$fixtures/projects-denied.expected"
  records_for '\\fs02\projects' "$fixtures/projects.expected"
} > "$work/expected"
same_file 'denied: records so far' "$work/expected" "$out.failed"
for said in 'NT_STATUS_ACCESS_DENIED listing \Private\*' \
  '\\fs01\denied: the client exited with status 1' "$out.failed"; do
  grep -q -F -e "$said" "$work/denied/stderr" || fail "denied: did not say $said"
done
grep -q -F -e '\\fs01\projects:' "$work/denied/stderr" && fail 'denied: blamed a good share'

# One records file through runs of each outcome in turn: after each exactly one of
# RECORDS and RECORDS.failed is there, and it is this run's (EXPECTED, or empty). A share
# the client does not know; a root that unclist-clean refuses (one backslash, as the
# shell leaves "\\fs01\projects" in double quotes), so that nothing is converted.
records_for '\\fs01\denied' "$fixtures/projects-denied.expected" > "$work/denied.expected"
: > "$work/empty"
set -f
for turn in "good 0 all.records $fixtures/projects.expected \\\\fs01\\projects" \
  "denied 1 all.records.failed $work/denied.expected \\\\fs01\\denied" \
  "good 0 all.records $fixtures/projects.expected \\\\fs01\\projects" \
  "missing 1 all.records.failed $work/empty \\\\fs01\\nosuchshare" \
  "good 0 all.records $fixtures/projects.expected \\\\fs01\\projects" \
  "upstream 1 all.records.failed $work/empty \\fs01\\projects"; do
  # shellcheck disable=SC2086 # a row's fields are words.
  set -- $turn
  run turns "$2" "$5"
  case $3 in
    all.records) other=all.records.failed ;;
    *) other=all.records ;;
  esac
  same_file "turns, $1: $3" "$4" "$work/turns/$3"
  [ -e "$work/turns/$other" ] && fail "turns, $1: $other of an earlier run stayed"
  case $1 in
    missing) said='\\fs01\nosuchshare: the client exited with status 1' ;;
    upstream) said='\fs01\projects: unclist-clean exited with status 2' ;;
    *) said= ;;
  esac
  [ -z "$said" ] || grep -q -F -e "$said" "$work/turns/stderr" || fail "turns, $1: did not say $said"
done
set +f

# unclist failing as it writes, after the first share: named with its status, RECORDS not
# made, and one made before gone. On a full file system where the test can mount one;
# else killed as it writes past a file-size limit of one block (the stages' status files
# are smaller).
cp "$fixtures/projects.expected" "$work/good.records"
if small_fs "$work/full"; then
  echo 'unclist failing: on a full file system (a 64 KiB tmpfs)'
  mkdir "$work/big"
  big_listing '\\fs01\projects' 2000 | tail -n +2 > "$work/big/projects.client"
  cp "$work/good.records" "$work/full/all.records"
  run_grouped env LIST_SHARE="sh $here/stand-in-client $work/big" share-to-records \
    "$work/full/all.records" '\\fs01\projects' '\\fs02\projects' 2> "$work/full.stderr"
  status=$?
  out=$work/full/all.records
else
  echo 'unclist failing: past a file-size limit (ulimit -f), as no tmpfs can be mounted here'
  mkdir "$work/limit"
  cp "$work/good.records" "$work/limit/all.records"
  limited 1 share-to-records "$work/limit/all.records" '\\fs01\projects' '\\fs02\projects' \
    '\\fs03\projects' 2> "$work/full.stderr"
  status=$?
  out=$work/limit/all.records
fi
[ "$status" -eq 1 ] || fail "unclist failing: exit status $status"
[ -e "$out" ] && fail 'unclist failing: RECORDS there'
[ -e "$out.failed" ] || fail 'unclist failing: no RECORDS.failed'
grep -q -e '^\\\\fs0[123]\\projects: unclist exited with status [1-9]' "$work/full.stderr" ||
  fail 'unclist failing: not named'
left_behind 'unclist failing' "${out%/*}" all.records all.records.failed
release_mounts

# A directory it cannot write in (a read-only mount, so even for root): nothing run, RECORDS as it was.
mkdir "$work/ro"
cp "$work/good.records" "$work/ro/all.records"
if read_only "$work/ro"; then
  share-to-records "$work/ro/all.records" '\\fs01\projects' 2> "$work/ro.stderr"
  status=$?
  [ "$status" -eq 1 ] || fail "read-only directory: exit status $status"
  same_file 'read-only directory: RECORDS' "$work/good.records" "$work/ro/all.records"
  grep -q -F "cannot create a file in $work/ro" "$work/ro.stderr" ||
    fail 'read-only directory: not named'
  release_mounts
else
  echo 'SKIP read-only directory: no read-only bind mount can be made here, and root passes over write permission'
fi

# Interrupted, under each shell, by each signal, while unclist converts the second share:
# ended by that signal, every stage stopped, no temporary file, RECORDS of an earlier run
# as it was and no RECORDS.failed made.
slow_bin unclist UNCLIST
script=$(command -v share-to-records)
for shell in $shells; do
  for signal in INT TERM HUP; do
    dir=$work/interrupted-$shell-$signal
    mkdir "$dir"
    cp "$work/good.records" "$dir/all.records"
    interrupt "$signal" "$dir" "$shell" "$script" all.records '\\fs01\projects' '\\fs02\projects'
    name="$shell, $signal"
    [ "$status" -eq "$(signal_status "$signal")" ] || fail "$name: exit status $status"
    same_file "$name: RECORDS" "$work/good.records" "$dir/all.records"
    [ -e "$dir/all.records.failed" ] && fail "$name: made RECORDS.failed"
    left_behind "$name" "$dir" all.records all.records.failed
  done
done

# Usage errors: no share, or no client command.
share-to-records "$work/x.records" 2> /dev/null
[ "$?" -eq 2 ] || fail 'no share root: not a usage error'
LIST_SHARE=no-such-command-here share-to-records "$work/x.records" '\\fs01\projects' 2> /dev/null
[ "$?" -eq 2 ] || fail 'no client command: not a usage error'
[ -e "$work/x.records" ] && fail 'usage error: made a file'

finish
