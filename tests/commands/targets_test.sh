# The files the commands replace, seen from outside: unclist-shares' RECORDS and kept
# listings, unclist-inventory's --sqlite database. Only a regular file, or a name that is
# not there, is replaced: every other kind of target, made here in the test's own
# directory, is refused with status 2 and left as it was, with nothing made beside it. A
# symbolic link to a regular file is followed and stays a link. The old file's mode,
# owner, ACL and extended attributes stay. A target that cannot be replaced at the end of
# a run leaves what was gathered under the name the message gives. A command started with
# standard error closed writes no message into a file it opened.
#
#   sh targets_test.sh FIXTURES-DIR, with unclist-shares, unclist-inventory and unclist
#   first on PATH
# shellcheck shell=sh disable=SC1003 # backslashes in single quotes are share roots.
# shellcheck source=tests/lib.sh
. "$(dirname -- "$0")/../lib.sh"
commands=$(cd "$(dirname -- "$0")" && pwd)
fixtures=$(cd "$fixtures" && pwd)
recipes=$(cd "$commands/../recipes" && pwd)
for program in unclist-shares unclist-inventory sqlite3 perl; do
  command -v "$program" > /dev/null || { echo "SKIP: $program is not on PATH"; exit 77; }
done
# unclist-shares starts the unclist beside it itself: a program built for another machine,
# which the wrappers on PATH run under the emulator, cannot start it unless the kernel
# runs that machine's programs (binfmt_misc).
shares_runs_here
LIST_SHARE="sh $recipes/stand-in-client $fixtures"
export LIST_SHARE
root='\\fs01\projects'

# The three targets: for each ROLE, dir is the directory its target is in (under the
# case's directory) and name the target's name there.
roles='records kept sqlite'
target_of() {
  case $1 in
    records) tdir=. tname=all.records ;;
    kept) tdir=kept tname=fs01,projects.client ;;
    sqlite) tdir=. tname=inventory.db ;;
  esac
}

# run_role ROLE CASE-DIR: the command that writes ROLE's target, run in CASE-DIR with
# standard input a pipe; sets status, its standard error in $work/err.
run_role() {
  # shellcheck disable=SC2002 # a pipe, not the file: a link to standard input is a target
  case $1 in
    records) (cd "$2" && : | unclist-shares all.records "$root") 2> "$work/err" ;;
    kept) (cd "$2" && : | unclist-shares --keep-listings kept all.records "$root") 2> "$work/err" ;;
    sqlite) cat "$fixtures/projects.client" | (cd "$2" && unclist-inventory --sqlite inventory.db "$root") 2> "$work/err" ;;
  esac
  status=$?
}

# gathered_right ROLE FILE WHAT: FILE holds what ROLE's command writes from the capture.
gathered_right() {
  case $1 in
    records) same_file "$3" "$fixtures/projects.expected" "$2" ;;
    kept) same_file "$3" "$fixtures/projects.client" "$2" ;;
    sqlite)
      rows=$(sqlite3 "$2" 'SELECT count(*) FROM entries' 2>&1)
      [ "$rows" -gt 0 ] 2> /dev/null || fail "$3: not a database of the share's rows: $rows"
      ;;
  esac
}

# only_these WHAT ROLE CASE-DIR DONE NAME...: the target's directory of ROLE in CASE-DIR
# holds no file but the NAMEs, and the case's directory nothing else but the target's
# directory (for the kept listings), "elsewhere", and, when DONE is yes, the records of a
# run that was done.
only_these() {
  what=$1 role=$2 in=$3 done=$4
  shift 4
  target_of "$role"
  if [ "$tdir" = . ]; then
    only_files "$what" "$in" "$@" elsewhere
    return
  fi
  # The client's standard error and the share's outcome are kept beside its listing.
  only_files "$what" "$in/$tdir" "$@" fs01,projects.err fs01,projects.outcome
  if [ "$done" = yes ]; then
    only_files "$what" "$in" "$tdir" elsewhere all.records
  else
    only_files "$what" "$in" "$tdir" elsewhere
  fi
}

# --- Targets that are not replaced -------------------------------------------------
# Each KIND made as NAME in DIR, with "node", in DIR too, what a link leads to; the
# refusal that names it. (A device is made only where the test may make one; its numbers
# are the null device's, its node the test's own.)
make_kind() {
  at=$2 called=$3
  case $1 in
    fifo) mkfifo "$at/$called" ;;
    socket) perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Local => $ARGV[0], Listen => 1) or die "$!\n"' \
      "$at/$called" ;;
    directory) mkdir "$at/$called" ;;
    device) mknod "$at/$called" c 1 3 2> /dev/null ;;
    link-to-device) mknod "$at/node" c 1 3 2> /dev/null && ln -s node "$at/$called" ;;
    link-to-fifo) mkfifo "$at/node" && ln -s node "$at/$called" ;;
    link-to-directory) mkdir "$at/node" && ln -s node "$at/$called" ;;
    link-to-a-pipe) ln -s /proc/self/fd/0 "$at/$called" ;;
    dangling-link) ln -s node "$at/$called" ;;
    link-loop) ln -s "$called" "$at/$called" ;;
  esac
}
kinds='fifo socket directory device link-to-device link-to-fifo link-to-directory link-to-a-pipe
  dangling-link link-loop'
refusal_of() {
  case $1 in
    fifo) echo 'it is a FIFO, not a regular file' ;;
    socket) echo 'it is a socket, not a regular file' ;;
    # (unclist-shares' arguments already refuse a directory as RECORDS, in words of their own.)
    directory | link-to-directory) echo 'a directory' ;;
    device) echo 'it is a character device, not a regular file' ;;
    link-to-device) echo 'it is a symbolic link to a character device, not a regular file' ;;
    link-to-fifo | link-to-a-pipe) echo 'it is a symbolic link to a FIFO, not a regular file' ;;
    dangling-link) echo 'it is a symbolic link that leads nowhere' ;;
    link-loop) echo 'it is a symbolic link that cannot be followed: ' ;;
  esac
}

# what_is PATH: the kind of file PATH is, its device numbers and where it leads, as ls
# shows them.
what_is() {
  stat -c '%F %t:%T' "$1"
  [ -L "$1" ] && readlink "$1"
}

for role in $roles; do
  target_of "$role"
  for kind in $kinds; do
    refusal=$(refusal_of "$kind")
    case=$work/$role-$kind
    mkdir -p "$case/$tdir"
    if ! make_kind "$kind" "$case/$tdir" "$tname"; then
      echo "note: $kind: cannot be made here (not run as root?): not tried as the $role target"
      continue
    fi
    before=$(what_is "$case/$tdir/$tname")
    run_role "$role" "$case"
    [ "$status" -eq 2 ] || fail "$role target $kind: exit status $status"
    grep -F -e "$refusal" "$work/err" | grep -q -F -e "$tname" ||
      fail "$role target $kind: said $(cat "$work/err")"
    [ "$(what_is "$case/$tdir/$tname")" = "$before" ] || fail "$role target $kind: now $(what_is "$case/$tdir/$tname")"
    only_these "$role target $kind" "$role" "$case" no "$tname" node
  done
done

# --- Links to a regular file: followed ----------------------------------------------
# The link NAME leads to a regular file in another directory, directly or through a
# second link ("node"); that file is replaced there, and the links stay as they were.
for role in $roles; do
  target_of "$role"
  for kind in link link-to-link; do
    case=$work/$role-$kind
    mkdir -p "$case/$tdir" "$case/elsewhere"
    : > "$case/elsewhere/file"
    if [ "$kind" = link ]; then
      ln -s "$case/elsewhere/file" "$case/$tdir/$tname"
    else
      ln -s "$case/elsewhere/file" "$case/$tdir/node"
      ln -s node "$case/$tdir/$tname"
    fi
    before=$(what_is "$case/$tdir/$tname")
    run_role "$role" "$case"
    [ "$status" -eq 0 ] || fail "$role target $kind: exit status $status: $(cat "$work/err")"
    [ "$(what_is "$case/$tdir/$tname")" = "$before" ] || fail "$role target $kind: now $(what_is "$case/$tdir/$tname")"
    gathered_right "$role" "$case/elsewhere/file" "$role target $kind"
    only_files "$role target $kind" "$case/elsewhere" file
    only_these "$role target $kind" "$role" "$case" yes "$tname" node
  done
done

# --- The old file's attributes: kept ------------------------------------------------
# A target (or the file a link leads to) of mode 640, owned by another user and group
# where the test runs as root, with an extended attribute of the user's and an ACL: the
# file that takes its place has them all.
probe=$work/probe
: > "$probe"
if command -v setfattr > /dev/null && command -v setfacl > /dev/null && setfattr -n user.unclist -v kept "$probe" 2> /dev/null &&
  setfacl -m u:4321:r-- "$probe" 2> /dev/null; then
  attributes=yes
else
  attributes=no
  echo 'note: setfattr and setfacl not installed, or no extended attributes here: only the mode and owner are checked'
fi
# attributes_of FILE: its mode, owner and group, and, where they are checked, its extended
# attributes (its ACL among them, as system.posix_acl_access), the system's labels aside.
attributes_of() {
  stat -c '%a %u %g' "$1"
  [ "$attributes" = yes ] && getfattr --absolute-names -d -e hex -m '^(user|system|trusted)\.' "$1" | grep -v '^# file'
}
for role in $roles; do
  target_of "$role"
  for via in file link; do
    case=$work/$role-attributes-$via
    mkdir -p "$case/$tdir" "$case/elsewhere"
    file=$case/$tdir/$tname
    if [ "$via" = link ]; then
      file=$case/elsewhere/file
      ln -s "$file" "$case/$tdir/$tname"
    fi
    : > "$file"
    chmod 0640 "$file"
    [ "$(id -u)" -eq 0 ] && chown 1234:1235 "$file"
    if [ "$attributes" = yes ]; then
      setfattr -n user.unclist -v kept "$file"
      setfacl -m u:4321:r-- "$file"
    fi
    before=$(attributes_of "$file")
    run_role "$role" "$case"
    [ "$status" -eq 0 ] || fail "$role target $via with attributes: exit status $status: $(cat "$work/err")"
    gathered_right "$role" "$file" "$role target $via with attributes"
    [ "$(attributes_of "$file")" = "$before" ] ||
      fail "$role target $via with attributes: now $(attributes_of "$file"), not $before"
  done
done

# --- A target that cannot be replaced at the end: what was gathered is kept ----------
# The run is held while its temporary file is open (the client waits for MARKS.stop, or
# the database's input for it), the target becomes a directory that is not empty, and
# the run goes on: it cannot replace the target, and keeps what it gathered under the
# name it gives.
marks=$work/held.marks
# held_run ROLE CASE-DIR: starts ROLE's command in CASE-DIR, held; returns once it holds
# its temporary file.
held_run() {
  rm -f "$marks" "$marks.stop"
  held="sh $commands/slow-client $fixtures $marks"
  case $1 in
    records) start_grouped "$2" env "LIST_SHARE=$held" unclist-shares all.records "$root" 2> "$work/err" ;;
    kept) start_grouped "$2" env "LIST_SHARE=$held" unclist-shares --keep-listings kept all.records "$root" \
      2> "$work/err" ;;
    sqlite)
      # shellcheck disable=SC2016 # expanded by the shell it starts
      start_grouped "$2" sh -c '{ until [ -e "$1" ]; do sleep 0.05; done; cat "$2"; } |
        unclist-inventory --sqlite inventory.db "$3"' sh "$marks.stop" "$fixtures/projects.client" "$root" 2> "$work/err"
      ;;
  esac
  # The temporary file, or the client's mark: either is there once the run holds it.
  waited=0
  until [ "$(marks "$marks")" -gt 0 ] || [ -n "$(find "$2" -name '.*.unclist-tmp.*')" ] || [ "$waited" -ge 300 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  [ "$waited" -lt 300 ] || fail "$1 held: the run never held its temporary file"
}
for role in $roles; do
  target_of "$role"
  case=$work/$role-kept-gathered
  mkdir -p "$case/$tdir"
  held_run "$role" "$case"
  mkdir -p "$case/$tdir/$tname/inside"
  : > "$marks.stop"
  wait "$pid"
  status=$?
  case $role in
    records) expected=2 said='the records are kept in all.records.kept' ;;
    kept) expected=3 said='it is kept in kept/fs01,projects.client.kept' ;;
    sqlite) expected=2 said='the new database is kept in inventory.db.kept' ;;
  esac
  [ "$status" -eq "$expected" ] || fail "$role kept when the target cannot be replaced: exit status $status"
  grep -F -e "$tname: it is a directory, not a regular file" "$work/err" | grep -q -F -e "$said" ||
    fail "$role kept when the target cannot be replaced: said $(cat "$work/err")"
  gathered_right "$role" "$case/$tdir/$tname.kept" "$role kept when the target cannot be replaced"
  [ -d "$case/$tdir/$tname/inside" ] || fail "$role kept when the target cannot be replaced: the directory changed"
  if [ "$tdir" = . ]; then
    left_behind "$role kept when the target cannot be replaced" "$case" "$tname" "$tname.kept"
  else
    left_behind "$role kept when the target cannot be replaced" "$case/$tdir" "$tname" "$tname.kept" fs01,projects.err fs01,projects.outcome
    only_files "$role kept when the target cannot be replaced" "$case" "$tdir" all.records.failed
  fi
done

# --- Standard error closed -----------------------------------------------------------
# The lock file a run takes beside its target is there before it, with a second name that
# keeps what was written into it once the run removes the first. The share has a
# directory the client could not list, which a run says: not into the lock file.
for role in records sqlite; do
  case=$work/closed-$role
  mkdir -p "$case"
  target_of "$role"
  : > "$case/.$tname.unclist-lock"
  ln "$case/.$tname.unclist-lock" "$case/lock-seen"
  case $role in
    records) (cd "$case" && unclist-shares all.records '\\fs01\denied' 2>&-) ;;
    sqlite) (cd "$case" && unclist-inventory --sqlite inventory.db "$root" 2>&-) < "$fixtures/projects-denied.client" ;;
  esac
  [ -e "$case/$tname" ] || [ -e "$case/$tname.failed" ] || fail "standard error closed, $role: nothing written"
  [ -s "$case/lock-seen" ] && fail "standard error closed, $role: messages went into its lock file: $(cat "$case/lock-seen")"
done
# A standard input closed is still said to be closed, though the command holds its number
# with /dev/null; nothing is made.
mkdir "$work/closed-input"
(cd "$work/closed-input" && unclist-inventory --sqlite inventory.db <&- 2> "$work/err")
status=$?
[ "$status" -eq 2 ] || fail "standard input closed: exit status $status"
grep -q -x -F 'unclist-inventory: cannot read standard input: it is closed' "$work/err" ||
  fail "standard input closed: said $(cat "$work/err")"
only_files 'standard input closed' "$work/closed-input"

finish
