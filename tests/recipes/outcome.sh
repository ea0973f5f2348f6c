# Shared by the tests of the recipes that write an output, sourced after lib.sh: runs a
# recipe and interrupts it mid-run, finds what it left behind, and gives it a full or a
# read-only file system where the machine lets the test mount one.
# shellcheck shell=sh disable=SC2034,SC2154 # it uses what lib.sh sets; the tests use what it sets.

here=$(cd "$(dirname -- "$0")" && pwd)
mounts='' unwritable=''
trap 'release_mounts; rm -rf "$work"' EXIT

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
  for file in "$dir"/* "$dir"/.*; do
    file=${file##*/}
    case $file in . | .. | '*' | '.*') continue ;; esac
    for name in "$@"; do
      [ "$file" = "$name" ] && continue 2
    done
    fail "$what: left $file"
  done
  [ "$failures" -eq "$failures_before" ]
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
