# The documentation quotes the recipes from examples/, and a quote must not drift from the
# script that the other recipe tests run: every code block whose first line is
# "# From examples/NAME:" holds, after that line, lines that stand together in that
# script, exactly.
# shellcheck shell=sh source=tests/lib.sh
. "$(dirname -- "$0")/../lib.sh"

root=$(cd "$(dirname -- "$0")/../.." && pwd)
for doc in README.md docs/user-guide.md; do
  # One file per quote: its first line names the script, the rest is the quote.
  rm -f "$work"/quote.*
  awk -v dir="$work" '
    /^```/ {
      if (inside) { if (taking) close(file); inside = 0; taking = 0 } else { inside = 1; first = 1 }
      next
    }
    inside && first {
      first = 0
      if ($0 ~ /^# From examples\/[a-z-]+:$/) { n++; file = dir "/quote." n; taking = 1 }
    }
    taking { print > file }
  ' "$root/$doc"
  for quote in "$work"/quote.*; do
    [ -e "$quote" ] || continue
    script=$(head -n 1 "$quote" | sed 's/^# From \(examples\/[a-z-]*\):$/\1/')
    tail -n +2 "$quote" > "$work/lines"
    if [ ! -f "$root/$script" ]; then
      fail "$doc quotes $script, which does not exist"
      continue
    fi
    # The quote's lines must be a run of the script's lines.
    awk -v quote="$work/lines" '
      BEGIN { while ((getline line < quote) > 0) q[++n] = line }
      { s[++m] = $0 }
      END {
        for (start = 1; start + n - 1 <= m; start++) {
          for (i = 1; i <= n && (s[start + i - 1] "") == (q[i] ""); i++) {}
          if (i > n) exit 0
        }
        exit 1
      }
    ' "$root/$script" || {
      fail "$doc: a quote of $script is not in it:"
      sed 's/^/    /' "$work/lines"
    }
    quotes=yes
  done
done
[ -n "${quotes:-}" ] || fail 'no quotes of examples/ found in the documentation'

finish
