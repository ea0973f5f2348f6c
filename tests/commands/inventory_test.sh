# The user guide's commands of unclist-inventory, run as the guide shows them, in the
# order it shows them, in one directory: every ```sh block that runs unclist-inventory on
# a saved listing (none that needs a share client, list-share or unclist-shares). The
# listings are the captures: projects.client the one of \\fs01\projects with a directory
# not listed, archive.client the complete one. A block runs to a status of 0 or 1 (a
# listing with gaps is 1), with no usage error, no "not found" and no error of sqlite3 on
# standard error; when a plain ``` block follows it, that is its standard output. ncdu,
# which the guide starts on a terminal, reads the export and writes it again instead
# (-0 -o), and says nothing on standard error; without ncdu, its lines are left out.
# shellcheck shell=sh source=tests/lib.sh
. "$(dirname -- "$0")/../lib.sh"

guide=${UNCLIST_GUIDE:-$(dirname -- "$0")/../../docs/user-guide.md}
mkdir "$work/guide" "$work/blocks"
cp "$fixtures/projects-denied.client" "$work/guide/projects.client"
cp "$fixtures/projects.client" "$work/guide/archive.client"

# Each block in blocks/N.sh, and the output shown right after it in blocks/N.shown.
awk -v dir="$work/blocks" '
  /^```/ {
    if (inside) {
      inside = 0
      if (kind == "sh" && body ~ /unclist-inventory/ && body !~ /list-share|unclist-shares/) {
        n++; file = dir "/" n ".sh"; printf "%s", body > file; close(file); last = n; gap = 0
      } else if (kind == "plain" && last != "" && gap == 0) {
        file = dir "/" last ".shown"; printf "%s", body > file; close(file); last = ""
      } else {
        last = ""
      }
      next
    }
    inside = 1; body = ""
    kind = $0 == "```sh" ? "sh" : $0 == "```" ? "plain" : "other"
    next
  }
  inside { body = body $0 "\n"; next }
  NF > 0 { gap = 1 }
' "$guide"

ncdu_found=$(command -v ncdu || true)
blocks=0
for block in "$work"/blocks/*.sh; do
  [ -e "$block" ] || continue
  blocks=$((blocks + 1))
  name=$(basename "$block" .sh)
  if [ -n "$ncdu_found" ]; then
    sed 's/^ncdu \(.*\)$/ncdu -0 \1 -o ncdu.out 2> ncdu.err/' "$block" > "$work/run.sh"
  else
    grep -v '^ncdu ' "$block" > "$work/run.sh"
  fi
  rm -f "$work/guide/ncdu.err"
  (cd "$work/guide" && sh "$work/run.sh" > "$work/out" 2> "$work/err")
  status=$?
  [ "$status" -le 1 ] || fail "the guide's block $name ended with status $status: $(head -c 300 "$work/err")"
  if grep -q -e "^unclist-inventory: Try" -e "Try 'unclist-inventory --help'" -e 'not found' -e '^Error' \
    -e '^Parse error' "$work/err"; then
    fail "the guide's block $name: $(head -c 300 "$work/err")"
  fi
  if [ -s "$work/guide/ncdu.err" ]; then
    fail "the guide's block $name: ncdu said $(head -c 300 "$work/guide/ncdu.err")"
  fi
  if [ -f "$work/blocks/$name.shown" ]; then
    same_file "the output the guide shows after its block $name" "$work/blocks/$name.shown" "$work/out"
  fi
done
[ "$blocks" -ge 4 ] || fail "the guide shows $blocks blocks of unclist-inventory on a saved listing, not 4 or more"

# What the guide says of the files its blocks made: the spreadsheet's CSV begins with the
# byte-order mark and ends its lines in CR LF; the part taken from the database holds the
# directory's files; the exports from it are rooted at the server and at \\.
[ "$(head -c 3 "$work/guide/projects.csv" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
  fail "the guide's --excel CSV does not begin with UTF-8's byte-order mark"
[ "$(grep -c "$cr\$" "$work/guide/projects.csv")" -eq "$(wc -l < "$work/guide/projects.csv")" ] ||
  fail "the guide's --excel CSV has lines that do not end in CR LF"
grep -q '^\\\\fs01\\projects\\Archive\\backup.img,6442450944,' "$work/guide/archive.csv" ||
  fail "the guide's CSV from the database does not hold the archive's files"
(cd "$work/guide" && unclist-inventory --ncdu --from shares.db > "$work/estate.json") ||
  fail 'the estate export of the guide'
grep -q '^\[{"name":"\\\\\\\\"},$' "$work/estate.json" || fail 'the estate export is not rooted at two backslashes'
grep -q '^\[{"name":"\\\\\\\\fs01"},$' "$work/guide/fs01.json" || fail "the server's export is not rooted at \\\\fs01"

finish
