# The helpers that stop processes signal only the test's own runs: left_behind on a
# directory that is not there, or is no directory, is an error of the test and leaves a
# run of the test's own running, which on its directory it stops; signal_own refuses a
# process the test did not start.
# shellcheck shell=sh source=tests/lib.sh
. "$(dirname -- "$0")/../lib.sh"

mkdir "$work/run"
: > "$work/file"
start_grouped "$work/run" sleep 60 < /dev/null
own=$pid

# left_behind in a subshell of its own: its failures are counted there, not here.
for dir in "$work/missing" "$work/file"; do
  said=$(left_behind 'the check' "$dir")
  status=$?
  [ "$status" -eq 2 ] || fail "left_behind on $dir: status $status"
  case $said in
    *"$dir is no directory the test can read: an error of the test"*) ;;
    *) fail "left_behind on $dir: said: $said" ;;
  esac
  running "$own" || fail "left_behind on $dir stopped the test's own run"
done

# signal_own refuses what start_grouped did not start, even this test's own shell, and
# the targets that name every process or the test's own group.
for target in $$ "-$$" 1 -1 0 '' -; do
  said=$(signal_own TERM "$target")
  status=$?
  [ "$status" -eq 2 ] || fail "signal_own TERM '$target': status $status"
  case $said in
    *"'$target' is no run of this test's own: not signalled"*) ;;
    *) fail "signal_own TERM '$target': said: $said" ;;
  esac
done
running "$own" || fail "signal_own stopped the test's own run when refusing"

# On the run's directory, the run found still running is named and stopped.
# (Standard error off: bash says when a job of its own ends by a signal.)
exec 4>&2 2> /dev/null
said=$(left_behind 'the check' "$work/run")
[ "$?" -eq 1 ] || fail 'left_behind passed over a run still running'
case $said in
  *'the check: left a process running'*) ;;
  *) fail "left_behind on a run still running: said: $said" ;;
esac
wait "$own"
status=$?
exec 2>&4 4>&-
[ "$status" -eq 137 ] || fail "the run left running: exit status $status, not SIGKILL's"

finish
