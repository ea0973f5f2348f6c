# The user guide's chapter on an estate run, run as the guide shows it: every command of
# its console blocks (a line "$ COMMAND", then "> " lines that continue it) run in turn by
# one shell in one directory, with a stand-in share client on PATH as list-share, and its
# output (standard output and standard error, in any order, since shares listed at once
# say what they find as they go) the lines the guide shows under it. The chapter is read
# from its heading to the next one, so that the other chapters of the guide are not its
# concern; it must walk the estate run's options.
#
#   sh estate_guide_test.sh FIXTURES-DIR, with unclist-shares, unclist and
#   unclist-inventory first on PATH, and UNCLIST_GUIDE the guide
# shellcheck shell=sh
# shellcheck source=tests/lib.sh
. "$(dirname -- "$0")/../lib.sh"
commands=$(cd "$(dirname -- "$0")" && pwd)
guide=${UNCLIST_GUIDE:-$commands/../../docs/user-guide.md}
heading='## An estate run, end to end'
command -v unclist-shares > /dev/null || { echo 'unclist-shares is not on PATH'; exit 1; }
for tool in sqlite3 timeout; do
  command -v "$tool" > /dev/null || { echo "SKIP: no $tool, which the guide's commands run"; exit 77; }
done
shares_runs_here

# The chapter's commands, each as $work/guide/N.command, with the output shown under it as
# N.shown.
mkdir "$work/guide"
awk -v heading="$heading" -v dir="$work/guide" '
  $0 == heading { chapter = 1; next }
  chapter && /^## / { exit }
  !chapter { next }
  /^```console$/ { block = 1; next }
  block && /^```$/ { block = 0; next }
  !block { next }
  /^\$ / { n++; command = dir "/" n ".command"; shown = dir "/" n ".shown"
    print substr($0, 3) > command; printf "" > shown; taking = 1; next }
  (/^> / || /^>$/) && taking == 1 { print substr($0, 3) > command; next }
  n { taking = 2; print > shown }
' "$guide"
count=$(find "$work/guide" -name '*.command' | wc -l)
[ "$count" -gt 0 ] || { fail "no console block of commands in the chapter '$heading' of $guide"; finish; }
for option in --shares-from -j --keep-listings --resume --retries --summary --sqlite; do
  for command in "$work/guide"/*.command; do tr '\n' ' ' < "$command"; echo; done |
    grep -q -e "unclist-shares .*$option " ||
    fail "the chapter runs no unclist-shares with $option"
done

# The stand-in client, and a directory the commands run in, as a user's would be.
mkdir "$work/bin" "$work/estate"
printf '#!/bin/sh\nexec sh "%s/estate-client" "$@"\n' "$commands" > "$work/bin/list-share"
chmod +x "$work/bin/list-share"
PATH=$work/bin:$PATH ESTATE_FIXTURES=$(cd "$fixtures" && pwd) ESTATE_CALLS=$work/calls
export PATH ESTATE_FIXTURES ESTATE_CALLS
unset LIST_SHARE
: > "$work/calls"
# The commands run in turn by one shell, as a user types them into one (so that "echo $?"
# gives the status of the command before it), each one's output into N.out.
n=1
while [ "$n" -le "$count" ]; do
  printf '{\n%s\n} > "%s/guide/%s.out" 2>&1\n' "$(cat "$work/guide/$n.command")" "$work" "$n"
  n=$((n + 1))
done > "$work/guide/session"
(cd "$work/estate" && sh "$work/guide/session")
n=1
while [ "$n" -le "$count" ]; do
  LC_ALL=C sort "$work/guide/$n.shown" > "$work/guide/$n.shown.sorted"
  LC_ALL=C sort "$work/guide/$n.out" > "$work/guide/$n.out.sorted"
  if ! cmp -s "$work/guide/$n.shown.sorted" "$work/guide/$n.out.sorted"; then
    fail "the guide's command $n, $(head -n 1 "$work/guide/$n.command"): not the output the guide shows"
    diff -u "$work/guide/$n.shown.sorted" "$work/guide/$n.out.sorted" | head -n 40
  fi
  n=$((n + 1))
done

# The share that stopped answering was ended with the run that was stopped.
# shellcheck disable=SC2013 # one word for each PID.
for pid in $(cat "$work/calls.pids"); do
  [ -e "/proc/$pid" ] && fail "a stand-in client still runs ($pid)"
done
finish
