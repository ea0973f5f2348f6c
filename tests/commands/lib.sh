# Shared by the companion commands' tests, which CTest runs as `sh TEST FIXTURES-DIR` with
# the built programs first on PATH: the recipe tests' helpers (lib.sh, outcome.sh), and
# the check of a stop signal.
# shellcheck shell=sh
# shellcheck source=tests/recipes/lib.sh
. "$(dirname -- "$0")/../recipes/lib.sh"
# shellcheck source=tests/recipes/outcome.sh
. "$(dirname -- "$0")/../recipes/outcome.sh"

# stopped_within_a_second SIGNAL WHOM: stop_run SIGNAL WHOM on the run start_grouped
# started last; it must end by SIGNAL, within a second of it.
stopped_within_a_second() {
  start=$(date +%s%N)
  stop_run "$1" "$2"
  took=$((($(date +%s%N) - start) / 1000000))
  if [ "$status" -le 128 ] || [ "$(kill -l "$status")" != "$1" ]; then
    fail "SIG$1 to the $2: exit status $status"
  fi
  [ "$took" -lt 1000 ] || fail "SIG$1 to the $2: took $took ms"
}
