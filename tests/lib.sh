# Shared by the shell tests under tests/ (tests/recipes/*_test.sh and
# tests/commands/*_test.sh), which CTest runs as `sh TEST FIXTURES-DIR` with the built
# programs first on PATH, the way a user runs them. Sourced: sets fixtures, work (a
# scratch directory, removed at exit with any mount a test made) and here (the test's own
# directory, where its stand-ins are), and gives the helpers: checks and the test's
# status; processes started, signalled and waited for by their own process group; a run
# interrupted mid-way and what it left behind; a full or read-only file system where the
# machine lets the test mount one; the check of a stop signal.
# shellcheck shell=sh disable=SC2034,SC2154 # the tests that source it use what it sets.

fixtures=${1:?usage: sh TEST FIXTURES-DIR}
work=$(mktemp -d) || exit 1
here=$(cd "$(dirname -- "$0")" && pwd)
mounts='' unwritable=''
trap 'release_mounts; rm -rf "$work"' EXIT
cr=$(printf '\r')
tab=$(printf '\t')
failures=0

# shares_runs_here: sets shares, the unclist-shares under test, and skips the test (77)
# where it does not run by itself. unclist-shares starts the unclist beside it itself: a
# program built for another machine, which the wrappers on PATH run under the emulator,
# cannot start it unless the kernel runs that machine's programs (binfmt_misc).
shares_runs_here() {
  shares=${UNCLIST_SHARES_BINARY:-$(command -v unclist-shares)}
  if ! "$shares" --version > /dev/null 2>&1; then
    echo "SKIP: $shares does not run here by itself (built for another machine?): unclist-shares cannot start unclist"
    exit 77
  fi
}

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

# The processes a test signals: only runs it started itself with start_grouped, each the
# leader of a process group of its own, by the leader's PID or by that group. Every
# signal goes through signal_own, which refuses anything else; no process is ever picked
# by what /proc shows. started_groups: the groups of the runs not yet checked by
# left_behind (outcome.sh).
started_groups=''

# start_grouped DIR COMMAND ARG...: starts COMMAND ARG... in the background in DIR, as the
# leader of a new process group, with standard input kept, open or closed (a background
# command's would be /dev/null), and SIGINT and SIGQUIT at their default (a background
# command starts with them ignored, which a script cannot trap); sets pid, which is also
# the group's number, and records it in started_groups.
start_grouped() {
  # shellcheck disable=SC2016 # the program is perl's
  # (perl opens /dev/null on a closed standard input: it closes it again before the exec.)
  launch='setpgrp(0, 0) or die "setpgrp: $!\n";
    $SIG{INT} = $SIG{QUIT} = "DEFAULT";
    close(STDIN) if shift eq "closed";
    chdir(shift) or die "cd: $!\n";
    exec { $ARGV[0] } @ARGV or die "$ARGV[0]: $!\n"'
  if { true 3<&0; } 2> /dev/null; then
    { perl -e "$launch" open "$@" <&3 3<&- & } 3<&0
  else
    perl -e "$launch" closed "$@" &
  fi
  pid=$!
  started_groups="$started_groups $pid"
}

# run_grouped COMMAND ARG...: COMMAND ARG... as start_grouped starts it, in the current
# directory, waited for: its exit status.
run_grouped() {
  start_grouped . "$@"
  wait "$pid"
}

# limited BLOCKS COMMAND ARG...: run_grouped COMMAND ARG... with the files it writes
# limited to BLOCKS blocks (ulimit -f; unlimited for no limit).
limited() {
  # shellcheck disable=SC2016 # expanded by the shell it starts
  run_grouped sh -c 'ulimit -f "$0" && exec "$@"' "$@"
}

# signal_own SIGNAL PID|-PID: sends SIGNAL to a run of start_grouped, its leader or its
# group; refuses, as an error of the test, any other target.
signal_own() {
  case ${2#-} in
    '' | *[!0-9]* | 0 | 1) ;;
    *)
      case " $started_groups " in
        *" ${2#-} "*)
          kill -s "$1" -- "$2" 2> /dev/null
          return
          ;;
      esac
      ;;
  esac
  fail "signal_own: '$2' is no run of this test's own: not signalled"
  return 2
}

# group_runs GROUP: a process of the group started by start_grouped still runs: its
# leader, or another one. A process whose parent ended is a zombie until init reaps it
# (some inits take a second, some never do), and still one of the group: where pgrep
# names the group's processes, a group of zombies alone runs nothing; elsewhere a group
# whose leader has ended counts as running once it has lasted 10 s more. (pgrep only
# tells zombies apart: what is signalled is the group, never a process it names.)
group_runs() {
  running "$1" && return 0
  tries=0
  while kill -s 0 -- "-$1" 2> /dev/null; do
    if members=$(pgrep -g "$1" 2> /dev/null); then
      live=''
      for member in $members; do
        running "$member" && live=yes
      done
      [ -n "$live" ] || return 1
    fi
    [ "$tries" -lt 100 ] || return 0
    sleep 0.1 2> /dev/null || sleep 1
    tries=$((tries + 1))
  done
  return 1
}

# running PID: the process runs (it is there, and not a zombie waiting to be reaped).
running() {
  [ -r "/proc/$1/stat" ] || return 1
  case $(sed 's/.*) //' "/proc/$1/stat" 2> /dev/null) in
    Z* | X* | '') return 1 ;;
  esac
}

# at_stage MARK-FILE COUNT: waits until MARK-FILE holds COUNT lines, left there by the
# slow stand-ins of a run once it has reached the stage a test interrupts; fails the
# check when that takes 30 s.
at_stage() {
  waited=0
  while [ "$(marks "$1")" -lt "$2" ] && [ "$waited" -lt 300 ]; do
    sleep 0.1 2> /dev/null || sleep 1
    waited=$((waited + 1))
  done
  [ "$waited" -lt 300 ] || fail "the run never reached its slow stage"
}

# stop_run SIGNAL WHOM: sends SIGNAL to the run of start_grouped whose leader is $pid: to
# the leader (WHOM leader) or to its whole group, as a terminal does (WHOM group); waits
# for the leader's end and sets status to its exit status. A run that does not end within
# 10 s of the signal fails the check; its group is then killed.
stop_run() {
  case $2 in
    leader) signal_own "$1" "$pid" ;;
    group) signal_own "$1" "-$pid" ;;
  esac
  # A script that puts the signal off until its stages end would wait for the slow one.
  # (Standard error off: bash says when a job of its own ends by a signal.)
  exec 4>&2 2> /dev/null
  waited=0
  while running "$pid" && [ "$waited" -lt 100 ]; do
    sleep 0.1 2> /dev/null || sleep 1
    waited=$((waited + 1))
  done
  if running "$pid"; then
    fail "$1: the run did not end within 10 s of the signal" 2>&4
    signal_own KILL "-$pid"
  fi
  wait "$pid"
  status=$?
  exec 2>&4 4>&-
}

# marks FILE: how many lines FILE holds, 0 while it is not there.
marks() {
  if [ -e "$1" ]; then wc -l < "$1"; else echo 0; fi
}

# stopped_by_each_signal INPUT SCRIPT ARG...: runs SCRIPT ARG... < INPUT under each shell
# of $shells with a sort that waits, and sends TERM, INT and HUP in turn to its whole
# process group, as a terminal does. Each time it must have made temporary files in
# $TMPDIR while it ran, end by that signal, and leave none.
stopped_by_each_signal() {
  input=$1
  shift
  mkdir -p "$work/slow"
  printf '#!/bin/sh\necho >> "%s"\nexec sleep 60\n' "$work/sorting" > "$work/slow/sort"
  chmod +x "$work/slow/sort"
  for sig in TERM INT HUP; do
    for shell in $shells; do
      rm -f "$work/sorting"
      start_grouped . env "PATH=$work/slow:$PATH" "$shell" "$@" < "$input" > /dev/null 2>&1
      at_stage "$work/sorting" 1
      [ -n "$(ls -A "$TMPDIR")" ] || fail "SIG$sig ($shell): no temporary files while it ran"
      stop_run "$sig" group
      if [ "$status" -le 128 ] || [ "$(kill -l "$status")" != "$sig" ]; then
        fail "SIG$sig ($shell): exit status $status"
      fi
      [ -z "$(ls -A "$TMPDIR")" ] || fail "SIG$sig ($shell): left $(ls -A "$TMPDIR")"
    done
  done
}

# What a run left behind, and the file systems a test gives it.

# slow_bin NAME REAL [STAND-IN]: sets slow_path to PATH with a directory first in which
# NAME is a stand-in for the real command REAL, by default the slow one, slow-NAME in
# tests/recipes: it does the real work, then adds a line to the file $SLOW_MARK and waits,
# holding its stage open, until it is stopped.
SLOW_MARK=$work/slow.mark
export SLOW_MARK
slow_bin() {
  mkdir -p "$work/${3:-slow-$1}"
  ln -sf "$here/${3:-slow-$1}" "$work/${3:-slow-$1}/$1"
  export "REAL_$2=$(command -v "$1")"
  slow_path=$work/${3:-slow-$1}:$PATH
}

# interrupt SIGNAL DIR SHELL SCRIPT ARG...: runs SHELL SCRIPT ARG... in DIR with
# start_grouped, with PATH $slow_path and standard input from $stdin (default /dev/null),
# waits until $slow_count (default 1) slow stand-ins have left their line in $SLOW_MARK,
# sends SIGNAL to the script and waits for its end; sets status to its exit status.
interrupt() {
  signal=$1 dir=$2
  shift 2
  rm -f "$SLOW_MARK"
  start_grouped "$dir" env "PATH=$slow_path" "$@" < "${stdin:-/dev/null}" 2> "$work/interrupt.err"
  at_stage "$SLOW_MARK" "${slow_count:-1}"
  stop_run "$signal" leader
}

# signal_status SIGNAL: the exit status a shell gives for a process ended by SIGNAL.
signal_status() {
  case $1 in
    HUP) echo 129 ;;
    INT) echo 130 ;;
    TERM) echo 143 ;;
  esac
}

# left_behind WHAT DIR NAME...: no process of the runs started since the last check
# (start_grouped, run_grouped, interrupt) still runs (those found are stopped, by their
# process group), and DIR holds no file but the NAMEs (so no temporary file). A DIR that
# is not there or cannot be read is an error of the test, as is a check with no run to
# check: nothing is then looked at or signalled, and the status is 2. Else the status is 1
# when something was left.
left_behind() {
  what=$1 dir=$2 failures_before=$failures
  shift 2
  if ! [ -d "$dir" ] || ! ls -A "$dir" > /dev/null 2>&1; then
    fail "$what: left_behind: $dir is no directory the test can read: an error of the test"
    return 2
  fi
  if [ -z "$started_groups" ]; then
    fail "$what: left_behind: no run of the test's own to check: an error of the test"
    return 2
  fi
  for group in $started_groups; do
    group_runs "$group" || continue
    # Named where pgrep is there to name them; the signal goes to the group alone.
    fail "$what: left a process running: $(pgrep -a -g "$group" 2> /dev/null | tr '\n' ';')"
    signal_own KILL "-$group"
  done
  started_groups=''
  only_files "$what" "$dir" "$@"
  [ "$failures" -eq "$failures_before" ]
}

# only_files WHAT DIR NAME...: DIR holds no file but the NAMEs (so no temporary file).
only_files() {
  only_what=$1 only_dir=$2
  shift 2
  for file in "$only_dir"/* "$only_dir"/.*; do
    file=${file##*/}
    case $file in . | .. | '*' | '.*') continue ;; esac
    for name in "$@"; do
      [ "$file" = "$name" ] && continue 2
    done
    fail "$only_what: left $file"
  done
}

# small_fs DIR: mounts a file system of 64 KiB on DIR (made if need be); fails
# where the test cannot mount one.
small_fs() {
  mkdir -p "$1"
  mount -t tmpfs -o size=64k tmpfs "$1" 2> /dev/null || return 1
  mounts="$1 $mounts"
}

# read_only DIR: makes DIR read-only: a read-only bind mount where the test can make one
# (root passes over write permission), else its write permission taken away where that
# holds (not for root); fails where neither does.
read_only() {
  if mount --bind "$1" "$1" 2> /dev/null; then
    mounts="$1 $mounts"
    mount -o remount,bind,ro "$1" 2> /dev/null && return 0
    release_mounts
  fi
  chmod a-w "$1"
  unwritable="$1 $unwritable"
  if (: > "$1/.probe") 2> /dev/null; then
    rm -f "$1/.probe"
    return 1
  fi
}

release_mounts() {
  for dir in $mounts; do umount "$dir" 2> /dev/null; done
  for dir in $unwritable; do chmod u+w "$dir"; done
  mounts='' unwritable=''
}

# big_listing SHARE-ROOT COUNT: a cleaned listing of COUNT files.
big_listing() {
  printf '%s\n' "$1"
  awk -v count="$2" 'BEGIN {
    for (i = 0; i < count; i++)
      printf "  %-35s %s %8s  Tue Dec 22 16:14:19 2026\n", "file" i ".txt", "A", i
  }'
}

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
