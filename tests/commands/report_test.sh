# unclist-report from outside: its statuses and what each writes (a table of cases: the
# usage errors, a database that cannot be opened, is not an inventory or is of the
# earlier layout, a ROOT-PREFIX no share is under, shares with gaps named with status 1),
# ROOT-PREFIX taken as share roots compare, -o replacing a file only when the page is
# whole, the page's totals against SQL over the database, and the bound: a database of
# many, long, hostile names gives a page under 4 MiB, valid UTF-8 without a control byte
# or a raw name. The browser's view of the page is report_browser_test.sh's.
# shellcheck shell=sh source=tests/lib.sh
# shellcheck disable=SC1003 # backslashes in single quotes are share roots.
. "$(dirname -- "$0")/../lib.sh"
for program in unclist-report unclist-inventory sqlite3; do
  command -v "$program" > /dev/null || { echo "SKIP: $program is not on PATH"; exit 77; }
done
cd "$work" || exit 1

# The fixture estate: \\fs01\media and \\fs02\archive complete, \\fs01\projects with a
# directory the client could not list; and the same without the share with gaps.
load() {
  sh "$here/report-inventory" "$@" 2> /dev/null
}
load whole.db 2026-12-23T00:00:00Z < "$fixtures/report-media.listing"
load whole.db 2026-12-23T00:00:00Z < "$fixtures/report-archive.listing"
cp whole.db estate.db
load estate.db 2026-12-23T00:00:00Z '\\fs01\projects' < "$fixtures/projects-denied.client"
# Migrated from the earlier layout by a load of another share: the share filed before has
# its directories but no load recorded.
sqlite3 migrated.db <<'SQL'
CREATE TABLE entries (share TEXT NOT NULL, path TEXT NOT NULL, parent TEXT, name TEXT,
  extension TEXT, kind TEXT, size_bytes INTEGER, modified TEXT, attributes TEXT, error TEXT);
INSERT INTO entries VALUES ('\\old\s', '\\old\s\f', '\\old\s', 'f', '', 'file', 5, NULL, 'A', NULL);
SQL
load migrated.db 2026-12-23T00:00:00Z < "$fixtures/report-media.listing"
# Of the earlier layout: the table entries as unclist-inventory made it before.
sqlite3 earlier.db 'CREATE TABLE entries (share TEXT NOT NULL, path TEXT NOT NULL, parent TEXT, name TEXT,
  extension TEXT, kind TEXT, size_bytes INTEGER, modified TEXT, attributes TEXT, error TEXT)'
sqlite3 other.db 'CREATE TABLE t (a INTEGER)'
echo 'not a database' > text.db
mkdir a-directory

# CASE|STATUS|ARGUMENTS (split at spaces)|what standard error holds (a fixed string), ""
# for nothing
cases=$(cat <<'CASES'
no database|2|-|no database: give the inventory database DB
two prefixes|2|estate.db \\fs01 \\fs02|one database and one ROOT-PREFIX at most
a prefix that is no root|2|estate.db fs01|not a ROOT-PREFIX (\\SERVER or \\SERVER\SHARE): fs01
a prefix below a share|2|estate.db \\fs01\media\Photos|not a ROOT-PREFIX
no such file|2|missing.db|cannot open missing.db: unable to open database file
a directory|2|a-directory|cannot open a-directory: 
not a database|2|text.db|text.db is not an inventory
another database|2|other.db|other.db is not an inventory: the query is refused: no such table: entries
the earlier layout|2|earlier.db|earlier.db is an inventory of the earlier layout
no share under the prefix|2|estate.db \\fs0|no share of estate.db is under \\fs0
no share of that name|2|estate.db \\fs01\med|no share of estate.db is under \\fs01\med
every share, complete|0|whole.db|
a share with gaps|1|estate.db|unclist-report: \\fs01\projects: its last load was not complete; 1 directory(ies) the client could not list
a server without the gaps|0|estate.db \\FS02|
a share, its case and a trailing backslash|0|estate.db \\fs01\MEDIA\|
the server with the gaps|1|estate.db \\fs01|\\fs01\projects: its last load was not complete
a share of the earlier layout|1|migrated.db|\\old\s: no load of it is recorded in the table listings
a share loaded since|0|migrated.db \\fs01|
CASES
)
printf '%s\n' "$cases" > cases
while IFS='|' read -r name status arguments said; do
  [ "$arguments" = - ] && arguments=''
  # shellcheck disable=SC2086 # the case's arguments, split into words on purpose.
  unclist-report $arguments > out 2> err
  got=$?
  [ "$got" -eq "$status" ] || fail "$name: exit status $got, not $status ($(cat err))"
  if [ -n "$said" ]; then
    grep -q -F -e "$said" err || fail "$name: said $(cat err), not $said"
  else
    [ ! -s err ] || fail "$name: said $(cat err)"
  fi
  if [ "$status" -eq 2 ]; then
    [ ! -s out ] || fail "$name: wrote $(wc -c < out) bytes"
  else
    tail -n 1 out | grep -q -F '</html>' || fail "$name: the page does not end"
  fi
done < cases

# Which shares a page covers: those under the prefix, in any case, and no other.
unclist-report estate.db '\\FS01' > fs01.html 2> /dev/null
unclist-report estate.db '\\fs02\ARCHIVE' > archive.html
for share in '\\fs01\media' '\\fs01\projects'; do
  grep -q -F "$share</a></td>" fs01.html || fail "\\\\FS01: no row of $share"
  ! grep -q -F "$share" archive.html || fail "\\\\fs02\\ARCHIVE: shows $share"
done
grep -q -F '\\fs02\archive</a></td>' archive.html || fail '\\fs02\ARCHIVE: no row of \\fs02\archive'
! grep -q -F '\\fs02' fs01.html || fail '\\FS01: shows \\fs02'

# Each share's row holds its totals as SQL gives them: bytes, the size, files, directories.
unclist-report estate.db > estate.html 2> /dev/null
sqlite3 -separator ' ' estate.db 'SELECT share, subtree_bytes, subtree_files, subtree_directories
  FROM directories WHERE depth = 0' > totals
while read -r share bytes files directories; do
  grep -F "$share</a></td><td class=\"n\">$bytes</td>" estate.html > row ||
    { fail "$share: no row with $bytes bytes"; continue; }
  grep -q -F "<td class=\"n\">$files</td><td class=\"n\">$directories</td>" row ||
    fail "$share: its row has not $files files and $directories directories: $(cat row)"
done < totals
[ "$(wc -l < totals)" -eq 3 ] || fail "the estate has $(wc -l < totals) shares, not 3"

# -o: the page the same as on standard output, replacing the file in place with its mode;
# nothing beside it; a failed run, or a target that is not a file, leaves it as it was.
mkdir written && cd written || exit 1
echo old > page.html
chmod 640 page.html
unclist-report -o page.html ../whole.db > stdout 2> err
status=$?
[ "$status" -eq 0 ] || fail "-o: exit status $status ($(cat err))"
[ ! -s stdout ] || fail "-o: wrote on standard output"
unclist-report ../whole.db > expected
same_file '-o' expected page.html
[ "$(stat -c %a page.html)" = 640 ] || fail "-o: mode $(stat -c %a page.html), not 640"
rm expected stdout
[ "$(ls -A)" = "$(printf 'err\npage.html')" ] || fail "-o: left $(ls -A)"
cp page.html before
unclist-report -o page.html ../earlier.db 2> err
[ $? -eq 2 ] || fail '-o, not an inventory: not status 2'
same_file '-o, not an inventory' before page.html
mkdir target
unclist-report -o target ../whole.db 2> err
[ $? -eq 2 ] || fail '-o DIRECTORY: not status 2'
grep -q -F 'cannot write target' err || fail "-o DIRECTORY: said $(cat err)"
[ -z "$(ls -A target)" ] || fail "-o DIRECTORY: wrote $(ls -A target)"
unclist-report -o 2> err
[ $? -eq 2 ] || fail '-o without a file: not status 2'
# The database itself as the page's file, by its name or through a link: refused, kept.
cp ../whole.db db
ln -s db link.db
cp db db.before
for target in db link.db ./db; do
  unclist-report -o "$target" db 2> err
  [ $? -eq 2 ] || fail "-o $target DB: not status 2"
  grep -q -F "is the database" err || fail "-o $target DB: said $(cat err)"
  same_file "-o $target DB" db.before db
done
cd .. || exit 1

# The bound: 20400 shares, 30000 directories, 20000 long paths, 5000 directories not
# listed, 3000 empty ones and 300 loads of one share, every name long and made of the
# characters that grow most when escaped, bytes that are not UTF-8 and control bytes.
cp whole.db big.db
sqlite3 big.db <<'SQL'
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000),
  name(i, text) AS (SELECT i, replace(printf('%.200c', '"'), '"', '"&<''') || CAST(X'01FF' AS TEXT) || i FROM n)
INSERT INTO directories (share, path, parent, depth, files, bytes, subdirectories, subtree_files,
  subtree_bytes, subtree_directories, bytes_within_year, bytes_one_to_three_years,
  bytes_over_three_years, bytes_undated, unlisted, error)
  SELECT '\\big' || (i % 400) || '\s"<&' || CAST(X'7F' AS TEXT), '\\big' || (i % 400) || '\s"<&' || CAST(X'7F' AS TEXT)
         || CASE WHEN i <= 400 THEN '' ELSE '\' || text END,
         CASE WHEN i <= 400 THEN NULL ELSE '\\big' || (i % 400) || '\s"<&' || CAST(X'7F' AS TEXT) END,
         CASE WHEN i <= 400 THEN 0 ELSE 1 END, 1, 1000000 + i, 0, 1, 1000000 + i, 0, i, 0, 1000000, 0,
         CASE WHEN i % 6 = 0 THEN 1 ELSE 0 END, CASE WHEN i % 6 = 0 THEN text END
  FROM name;
UPDATE directories SET files = 0, bytes = 0 WHERE depth = 1 AND subtree_bytes % 10 = 0;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
INSERT INTO directories (share, path, parent, depth, files, bytes, subdirectories, subtree_files,
  subtree_bytes, subtree_directories, bytes_within_year, bytes_one_to_three_years,
  bytes_over_three_years, bytes_undated, unlisted)
  SELECT '\\many' || i || '\' || printf('%.100c', '<'), '\\many' || i || '\' || printf('%.100c', '<'),
         NULL, 0, 1, i, 0, 1, i, 0, 0, 0, 0, i, 0
  FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
INSERT INTO entries (share, path, parent, name, extension, kind, size_bytes, modified, modified_utc)
  SELECT '\\fs01\media', '\\fs01\media\' || replace(printf('%.300c', '"'), '"', '"<&' || CAST(X'FE' AS TEXT)) || i,
         '\\fs01\media', 'x', 'e' || (i % 97) || '"<', 'file', i, '2020-01-01 00:00:00', '2020-01-01T00:00:00Z'
  FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)
INSERT INTO listings (share, loaded_utc, listed_utc, zone, files, bytes, directories, unlisted_directories,
  flagged_lines, complete, source, version)
  SELECT CASE WHEN i <= 300 THEN '\\fs01\media' ELSE '\\big' || i || '\s"<&' || CAST(X'7F' AS TEXT) END,
         printf('2026-%02d-%02dT00:00:%02dZ', 1 + i % 12, 1 + i % 28, i % 60), '2026-01-01T00:00:00Z',
         'UTC', i, i * 1000, 1, 0, 0, 1, '"<&' || CAST(X'FF' AS TEXT), 'v'
  FROM n;
SQL
unclist-report big.db > big.html 2> big.err
status=$?
[ "$status" -eq 1 ] || fail "the bound: exit status $status, not 1 ($(head -n 3 big.err))"
size=$(wc -c < big.html)
[ "$size" -lt 4194304 ] || fail "the bound: the page has $size bytes, not under 4 MiB"
[ "$size" -gt 1048576 ] || fail "the bound: the page has only $size bytes: its lists are not full"
iconv -f UTF-8 -t UTF-8 big.html > /dev/null 2>&1 || fail 'the bound: the page is not UTF-8'
[ "$(tr -d '\n' < big.html | LC_ALL=C tr -d '\040-\176\200-\377' | wc -c)" -eq 0 ] ||
  fail 'the bound: a control byte in the page'
! grep -q -F '"&<' big.html || fail 'the bound: a name written raw'
grep -q -F '&quot;&amp;&lt;&#39;' big.html || fail 'the bound: a name not escaped as it should be'
# (The estate's own long path and load are among them.)
for part in 'more paths not shown (5000 in all)' 'more paths not shown (20001 in all)' \
  'more loads not shown (301 in all)' 'more shares not shown (20402 in all)' \
  'more share sections not shown (20402 in all)'; do
  grep -q -F "$part" big.html || fail "the bound: no \"$part\""
done
tail -n 1 big.html | grep -q -F '</html>' || fail 'the bound: the page does not end'

finish
