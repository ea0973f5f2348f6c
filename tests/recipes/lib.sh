# Shared by the recipe tests, which CTest runs as `sh TEST FIXTURES-DIR` with the built
# unclist and the examples/ scripts first on PATH, the way a user runs them.
# Sourced: sets fixtures, work (a scratch directory, removed at exit) and the helpers.
# shellcheck shell=sh disable=SC2034 # the tests that source it use what it sets.

fixtures=${1:?usage: sh TEST FIXTURES-DIR}
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cr=$(printf '\r')
tab=$(printf '\t')
failures=0

# fail MESSAGE...: records a failed check and goes on with the next.
fail() {
  printf 'FAIL: %s\n' "$*"
  failures=$((failures + 1))
}

# same_file WHAT EXPECTED ACTUAL: the two files hold the same bytes; shows a diff if not.
same_file() {
  if ! cmp -s "$2" "$3"; then
    fail "$1: differs from $2"
    diff -u "$2" "$3" | head -n 40
  fi
}

# in_form FORM < LF-text: the text with its line ends in FORM (lf, crlf or cr); a last
# line without a line end stays without one.
in_form() {
  case $1 in
    lf) cat ;;
    crlf) sed "s/\$/$cr/" ;;
    cr) tr '\n' '\r' ;;
    *) echo "in_form: unknown form $1" >&2; return 1 ;;
  esac
}

# finish: the test's exit status.
finish() {
  if [ "$failures" -ne 0 ]; then
    printf '%s check(s) failed\n' "$failures"
    exit 1
  fi
  echo 'every check held'
  exit 0
}

# stopped_by_each_signal INPUT SCRIPT ARG...: runs SCRIPT ARG... < INPUT under each shell
# of $shells with a sort that waits, and sends TERM, INT and HUP in turn to its whole
# process group, as a terminal does. Each time it must have made temporary files in
# $TMPDIR while it ran, end by that signal, and leave none. A job started in the
# background ignores SIGINT unless env gives it back its default: without setsid or
# env --default-signal this is skipped, and said.
stopped_by_each_signal() {
  if ! command -v setsid > /dev/null || ! env --default-signal=INT true 2> /dev/null; then
    echo 'SKIP: no setsid or env --default-signal here: signals not tested'
    return 0
  fi
  input=$1
  shift
  mkdir -p "$work/slow"
  printf '#!/bin/sh\n: > "%s"\nexec sleep 60\n' "$work/sorting" > "$work/slow/sort"
  chmod +x "$work/slow/sort"
  for sig in TERM INT HUP; do
    for shell in $shells; do
      rm -f "$work/sorting"
      PATH=$work/slow:$PATH env --default-signal=INT setsid "$shell" "$@" \
        < "$input" > /dev/null 2>&1 &
      pid=$!
      tries=0
      while [ ! -e "$work/sorting" ] && [ "$tries" -lt 100 ]; do
        sleep 0.1
        tries=$((tries + 1))
      done
      [ -n "$(ls -A "$TMPDIR")" ] || fail "SIG$sig ($shell): no temporary files while it ran"
      kill -s "$sig" -- "-$pid"
      wait "$pid" 2> /dev/null
      status=$?
      if [ "$status" -le 128 ] || [ "$(kill -l "$status")" != "$sig" ]; then
        fail "SIG$sig ($shell): exit status $status"
      fi
      [ -z "$(ls -A "$TMPDIR")" ] || fail "SIG$sig ($shell): left $(ls -A "$TMPDIR")"
    done
  done
}

command -v unclist >/dev/null || { echo 'unclist is not on PATH'; exit 1; }
# CTest runs each recipe test under each awk and shell (RECIPE_AWK, RECIPE_SHELL): the
# awk must be the one its directory first on PATH links to.
if [ -n "${RECIPE_AWK:-}" ]; then
  case $(command -v awk) in
    */recipe-awk/"$RECIPE_AWK"/awk) ;;
    *) echo "awk on PATH is $(command -v awk), not the one for $RECIPE_AWK"; exit 1 ;;
  esac
fi
printf 'awk: %s (%s), scripts run by: %s\n' "$(command -v awk)" "${RECIPE_AWK:-default}" \
  "${RECIPE_SHELL:-their #! line}"
# shells: the shells a test starts a script under itself. Under CTest, the one it picked:
# the scripts found on PATH are then wrappers that run them under that shell whatever
# starts them, and CTest runs the test once for each shell. Run by hand, /bin/sh and
# dash and bash where they are installed.
if [ -n "${RECIPE_SHELL:-}" ]; then
  shells=$RECIPE_SHELL
else
  shells='sh'
  for shell in dash bash; do
    command -v "$shell" > /dev/null && shells="$shells $shell"
  done
fi
