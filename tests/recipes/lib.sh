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
