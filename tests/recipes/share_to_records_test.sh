# share-to-records: one share, and many into one records file, through a stand-in for
# the client; RECORDS only when every share was listed and converted in full.
# shellcheck shell=sh source=tests/recipes/lib.sh
. "$(dirname -- "$0")/lib.sh"

# LIST_SHARE is split into words, so it may carry the stand-in's own argument.
LIST_SHARE="sh $(dirname -- "$0")/stand-in-client $fixtures"
export LIST_SHARE
# projects.expected for another share root.
records_for() {
  sed "s/^\\\\\\\\fs01\\\\projects\\\\/$(printf '%s\n' "$1" | sed 's/\\/\\\\/g')\\\\/" "$2"
}

# run NAME EXPECTED-STATUS SHARE-ROOT...: share-to-records into $work/NAME/all.records.
run() {
  name=$1 expected_status=$2
  shift 2
  mkdir "$work/$name"
  out=$work/$name/all.records
  share-to-records "$out" "$@" > "$work/$name/stdout" 2> "$work/$name/stderr"
  status=$?
  [ "$status" -eq "$expected_status" ] || fail "$name: exit status $status"
  [ -s "$work/$name/stdout" ] && fail "$name: wrote on standard output"
  [ -e "$out.part" ] && fail "$name: left $out.part"
}

run one 0 '\\fs01\projects'
same_file 'one share' "$fixtures/projects.expected" "$out"
[ -e "$out.failed" ] && fail 'one share: a .failed file'
[ -s "$work/one/stderr" ] && fail 'one share: said something on standard error'

run many 0 '\\fs01\projects' '\\fs02\projects' '\\fs03\data d\projects'
{
  cat "$fixtures/projects.expected"
  records_for '\\fs02\projects' "$fixtures/projects.expected"
  records_for '\\fs03\data d\projects' "$fixtures/projects.expected"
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

run missing 1 '\\fs01\nosuchshare'
[ -e "$out" ] && fail 'missing share: made RECORDS'
grep -q -F -e '\\fs01\nosuchshare: the client exited with status 1' "$work/missing/stderr" ||
  fail 'missing share: not named'

# unclist ending in failure (here killed as it writes past a file size limit of one
# block, after the first share; the stages' status files are smaller): named with its
# status, RECORDS not made.
mkdir "$work/limit"
(ulimit -f 1 && share-to-records "$work/limit/all.records" '\\fs01\projects' \
  '\\fs02\projects' '\\fs03\projects') 2> "$work/limit/stderr"
status=$?
[ "$status" -eq 1 ] || fail "unclist failing: exit status $status"
[ -e "$work/limit/all.records" ] && fail 'unclist failing: made RECORDS'
grep -q -e '^\\\\fs0[23]\\projects: unclist exited with status [1-9]' "$work/limit/stderr" ||
  fail 'unclist failing: not named'

# Usage errors: no share, or no client command.
share-to-records "$work/x.records" 2> /dev/null
[ "$?" -eq 2 ] || fail 'no share root: not a usage error'
LIST_SHARE=no-such-command-here share-to-records "$work/x.records" '\\fs01\projects' 2> /dev/null
[ "$?" -eq 2 ] || fail 'no client command: not a usage error'
[ -e "$work/x.records" ] || [ -e "$work/x.records.part" ] && fail 'usage error: made a file'

finish
