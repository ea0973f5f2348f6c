# What every companion command does at its edges, as the command kit starts it: --help
# (status 0, "usage: NAME ..." first on standard output, its exit statuses said),
# --version (status 0), an unknown option and an option without its value (status 2, the
# kit's wording and its pointer to --help, nothing on standard output), and, for a
# command that reads standard input or writes standard output, that stream closed, or
# full (/dev/full): status 2 and the one wording of each. Every program of the build
# (UNCLIST_PROGRAMS) has a row; unclist itself takes no arguments, and its streams are
# its own contract (process tests).
# shellcheck shell=sh source=tests/lib.sh
. "$(dirname -- "$0")/../lib.sh"

: "${UNCLIST_PROGRAMS:?the programs of the build}"

# A run of each that reads and writes what its row says, from the scratch directory.
cp "$fixtures/projects.client" "$work/client"
cp "$fixtures/projects.expected" "$work/old.records"
: > "$work/new.records"
cd "$work" || exit 1
# unclist-report's run reads an inventory database of the capture.
sh "$here/report-inventory" report.db 2026-12-23T00:00:00Z '\\fs01\projects' < client > /dev/null 2>&1

# PROGRAM|READS standard input|WRITES standard output|INPUT of a run|ARGUMENTS of a run|OPTION that needs a value
rows=$(cat <<'ROWS'
unclist-clean|yes|yes|client|\\fs01\projects|
unclist-space|yes|yes|old.records|1|
unclist-inventory|yes|yes|client|--csv \\fs01\projects|--sqlite
unclist-compare|no|yes||\\fs01\projects old.records \\fs01\projects new.records|
unclist-shares|no|no||x.records \\fs01\projects|-j
unclist-report|no|yes||report.db|-o
ROWS
)

# said WHAT FILE LINE: FILE holds LINE as a whole line.
said() {
  grep -q -x -F -e "$3" "$2" || fail "$1: said $(cat "$2"), not $3"
}

# usage_error WHAT PROGRAM FIRST-LINE ARGS...: status 2, FIRST-LINE and the pointer to
# --help on standard error, nothing on standard output.
usage_error() {
  what=$1 program=$2 first=$3
  shift 3
  "$program" "$@" > out 2> err < /dev/null
  status=$?
  [ "$status" -eq 2 ] || fail "$what: exit status $status"
  [ ! -s out ] || fail "$what: wrote $(cat out)"
  said "$what" err "$program: $first"
  said "$what" err "$program: Try '$program --help' for more information."
}

# run_of PROGRAM ARGS: the row's run, its standard streams as the caller redirects them.
run_of() {
  # shellcheck disable=SC2086 # the row's arguments, split into words on purpose.
  "$1" $2
}

for program in $UNCLIST_PROGRAMS; do
  [ "$program" != unclist ] || continue
  row=$(printf '%s\n' "$rows" | grep "^$program|") || { fail "$program: no row in this table"; continue; }
  IFS='|' read -r _ reads writes input arguments valued <<EOF_ROW
$row
EOF_ROW
  input=${input:-/dev/null}

  "$program" --help > out 2> err
  status=$?
  [ "$status" -eq 0 ] || fail "$program --help: exit status $status"
  [ ! -s err ] || fail "$program --help: said $(cat err)"
  case $(head -n 1 out) in
    "usage: $program "* | "usage: $program") ;;
    *) fail "$program --help: first line $(head -n 1 out)" ;;
  esac
  grep -q '^Exit status' out || fail "$program --help: no exit statuses"
  grep -q -e '--help' out || fail "$program --help: no options"

  "$program" --version > out 2> err
  status=$?
  [ "$status" -eq 0 ] || fail "$program --version: exit status $status"
  grep -q "^$program (unclist) " out || fail "$program --version: wrote $(cat out)"

  usage_error "$program --bogus" "$program" 'unknown option: --bogus' --bogus
  usage_error "$program -Z" "$program" 'unknown option: -Z' -Z
  if [ -n "$valued" ]; then
    usage_error "$program $valued (no value)" "$program" "option $valued needs a value" "$valued"
  fi

  if [ "$reads" = yes ]; then
    run_of "$program" "$arguments" <&- > out 2> err
    status=$?
    [ "$status" -eq 2 ] || fail "$program, standard input closed: exit status $status"
    [ ! -s out ] || fail "$program, standard input closed: wrote $(cat out)"
    said "$program, standard input closed" err "$program: cannot read standard input: it is closed"
  fi
  if [ "$writes" = yes ]; then
    run_of "$program" "$arguments" < "$input" >&- 2> err
    status=$?
    [ "$status" -eq 2 ] || fail "$program, standard output closed: exit status $status"
    said "$program, standard output closed" err "$program: cannot write standard output: it is closed"
    if [ -w /dev/full ]; then
      run_of "$program" "$arguments" < "$input" > /dev/full 2> err
      status=$?
      [ "$status" -eq 2 ] || fail "$program, standard output full: exit status $status"
      said "$program, standard output full" err "$program: cannot write standard output: No space left on device"
    fi
  fi
done

finish
