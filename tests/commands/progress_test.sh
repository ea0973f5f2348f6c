# unclist-shares' progress in a real terminal, a tmux pane, as a user watches it: during a
# listing by slow stand-in clients, the head line and a line per running share are on
# screen in at least 9 of 10 captures; a client's message printed during the listing
# stays on screen above them; no line is wider than the pane, also after the pane was
# made narrower (each share drawn once, no piece of an older drawing left); a share whose
# client says nothing for 10 s is shown stalled; at the end the progress is gone and
# the summary is there. (shares_test.sh checks the progress in a typescript of script.)
#
#   sh progress_test.sh FIXTURES-DIR, with unclist-shares and unclist first on PATH
# shellcheck shell=sh disable=SC1003 # backslashes in single quotes are share roots.
# shellcheck source=tests/lib.sh
. "$(dirname -- "$0")/../lib.sh"
commands=$(cd "$(dirname -- "$0")" && pwd)
command -v unclist-shares > /dev/null || { echo 'unclist-shares is not on PATH'; exit 1; }
# unclist-shares starts the unclist beside it itself: a program built for another machine,
# which the wrappers on PATH run under the emulator, cannot start it unless the kernel
# runs that machine's programs (binfmt_misc).
shares_runs_here
if ! command -v tmux > /dev/null; then
  echo 'SKIP: no tmux here to show the progress in a terminal'
  exit 77
fi

dir=$work/run
mkdir "$dir"
socket=$work/tmux.socket
long='\\fs02\projects-under-a-name-long-enough-that-its-line-is-wider-than-the-pane-it-is-drawn-in'
# The stand-in client: the slow one, which for \\fs03 also says a word on standard error
# half a second after it started, and for \\fs01 prints its listing a line every 0.1 s
# (while the captures are taken) before it holds.
mkdir "$work/nothing"
: > "$work/nothing/projects.client"
cat > "$dir/client" << EOF
#!/bin/sh
case \$1 in
  *fs01*)
    while IFS= read -r line; do printf '%s\n' "\$line"; sleep 0.1; done < "$fixtures/projects.client"
    exec sh "$commands/slow-client" "$work/nothing" "$dir/marks" "\$1" ;;
  *fs03*) (sleep 0.5; echo 'a word during the listing' >&2) & ;;
esac
exec sh "$commands/slow-client" "$fixtures" "$dir/marks" "\$1"
EOF
cat > "$dir/run" << EOF
#!/bin/sh
cd "$dir" || exit 2
PATH='$PATH' LIST_SHARE="sh $dir/client" unclist-shares -j 3 all.records \
  '\\\\fs01\\projects' '$long' '\\\\fs03\\projects' '\\\\fs04\\projects'
echo "status \$?" > "$dir/status"
sleep 60
EOF

tmux_() { tmux -S "$socket" "$@"; }
# capture N: the pane's screen in $work/capture.N, wrapped lines joined, without the
# spaces at their ends.
capture() { tmux_ capture-pane -p -J | sed 's/ *$//' > "$work/capture.$1"; }
# widest N: the length of the widest line of capture N.
widest() { awk '{ if (length($0) > w) w = length($0) } END { print w + 0 }' "$work/capture.$1"; }
head_line='unclist-shares: 0 of 4 shares done, 3 running, '
share_line='  \\fs03\projects: 9 files, 6.1G, '
message='unclist-shares: \\fs03\projects: client: a word during the listing'

tmux_ new-session -d -x 100 -y 20 sh "$dir/run" || { fail 'tmux: no session'; finish; }
waited=0
while [ "$(wc -l 2> /dev/null < "$dir/marks" || echo 0)" -lt 2 ] && [ "$waited" -lt 100 ]; do
  sleep 0.1
  waited=$((waited + 1))
done
[ "$waited" -lt 100 ] || fail 'the clients never held'

shown=0
for n in 1 2 3 4 5 6 7 8 9 10; do
  capture "$n"
  if grep -q -F "$head_line" "$work/capture.$n" && grep -q -F "$share_line" "$work/capture.$n" &&
    grep -q -F '  \\fs01\projects: ' "$work/capture.$n"; then
    shown=$((shown + 1))
  fi
  [ "$(widest "$n")" -le 100 ] || fail "capture $n: a line wider than the pane"
  sleep 0.2
done
[ "$shown" -ge 9 ] || fail "the progress on screen in $shown of 10 captures"
cat "$work/capture.10"

# The message above the head line, and the long root cut.
capture message
message_at=$(grep -n -F "$message" "$work/capture.message" | cut -d: -f1)
head_at=$(grep -n -F "$head_line" "$work/capture.message" | cut -d: -f1)
if [ -z "$message_at" ] || [ -z "$head_at" ] || [ "$message_at" -ge "$head_at" ]; then
  fail 'the message is not on screen above the progress'
fi
grep -q -F '  \\fs02\projects-under-a-name-long-enough' "$work/capture.message" ||
  fail 'no line for the share of the long root'

# Stalled: nothing from the clients since they printed their listings.
waited=0
until grep -q -F ', stalled for 0:1' "$work/capture.stalled" 2> /dev/null || [ "$waited" -ge 75 ]; do
  sleep 0.2
  capture stalled
  waited=$((waited + 1))
done
grep "$(printf '%s' "$share_line" | sed 's/\\/\\\\/g').*, stalled for 0:1" "$work/capture.stalled" > /dev/null ||
  fail 'no share shown stalled after 10 s of silence'

# Narrower: the next drawing fits, and nothing is left of the wider one.
tmux_ resize-window -x 50
sleep 0.8
capture narrow
cat "$work/capture.narrow"
[ "$(widest narrow)" -le 50 ] || fail 'after the resize: a line wider than the pane'
[ "$(grep -c -F '  \\fs01\projects: ' "$work/capture.narrow")" -eq 1 ] ||
  fail 'after the resize: the share drawn more than once, or not at all'
grep -q -F 'unclist-shares: 0 of 4 shares done' "$work/capture.narrow" || fail 'after the resize: no head line'
# The message is still there, on screen or above it: the pane's rows wrapped by the resize
# pushed the top ones into its history.
tmux_ capture-pane -p -J -S - | grep -q -F "$message" || fail 'after the resize: the message is gone'

# The end: no progress left, the summary there.
: > "$dir/marks.stop"
waited=0
while [ ! -s "$dir/status" ] && [ "$waited" -lt 100 ]; do
  sleep 0.1
  waited=$((waited + 1))
done
capture end
grep -q -F 'status 0' "$dir/status" 2> /dev/null || fail "the run's end: $(cat "$dir/status" 2> /dev/null)"
grep -q -F 'shares done' "$work/capture.end" && fail 'the progress is left on screen after the run'
grep -q -F 'unclist-shares: total: 4 shares, 4 complete' "$work/capture.end" || fail 'no total line at the end'
tmux_ kill-server
finish
