# unclist-report --postgres CONNINFO against a real server of the test's own
# (postgres-server: initdb and pg_ctl in the test's directory, a Unix socket there, no
# TCP), stopped at the end whatever happens: the same listings filed with
# unclist-inventory into sqlite and into PostgreSQL give the same page, byte for byte, and
# the same status and messages, for the whole estate and under each ROOT-PREFIX; hostile
# names among them (quotes, control bytes, bytes that are no UTF-8, long paths of more
# bytes than characters, sizes and extensions that tie). A database that is no inventory,
# or of another encoding, is refused with status 2; a password is in no message and not
# on the page; a change committed while a report is under way is not on its page (one
# snapshot); the server stopped under a report is named, status 2, nothing written. A
# build without libpq says so, with status 2.
#
#   sh report_postgres_test.sh FIXTURES-DIR, with the programs first on PATH
# shellcheck shell=sh disable=SC1003,SC2016 # share roots in single quotes; the script of sh -c.
# shellcheck source=tests/lib.sh
. "$(dirname -- "$0")/../lib.sh"
# shellcheck source=tests/commands/postgres-server
. "$here/postgres-server"
trap 'server_stop; release_mounts; rm -rf "$work"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
for program in unclist-report unclist-inventory; do
  command -v "$program" > /dev/null || { echo "$program is not on PATH"; exit 1; }
done
fixtures=$(cd "$fixtures" && pwd) && cd "$work" || exit 1

# CASE|ARGUMENTS (split at spaces)|what standard error holds: the usage errors of
# --postgres, status 2, nothing written, whether the build has libpq or not.
while IFS='|' read -r name arguments said; do
  # shellcheck disable=SC2086 # the case's arguments, split into words on purpose.
  unclist-report $arguments > out 2> err
  status=$?
  [ "$status" -eq 2 ] || fail "$name: exit status $status, not 2 ($(cat err))"
  grep -q -F -e "$said" err || fail "$name: said $(cat err), not $said"
  [ ! -s out ] || fail "$name: wrote $(wc -c < out) bytes"
done << 'CASES'
no connection string|--postgres|option --postgres needs a value
an empty one|--postgres=|--postgres needs a connection string, not an empty one
a DB beside it|--postgres dbname=inventory inventory.db|not a ROOT-PREFIX (\\SERVER or \\SERVER\SHARE): inventory.db (--postgres CONNINFO stands in place of DB)
two prefixes|--postgres dbname=inventory \\fs01 \\fs02|--postgres CONNINFO and one ROOT-PREFIX at most
CASES

# A password, in every way it can be given, is in no message.
secret=Zq7secretWord
unclist-report --postgres "host=$work/nowhere password=$secret" > out 2> err
status=$?
if grep -q 'no PostgreSQL support' err; then
  # A build without libpq (static, or made without libpq-dev): the option says so.
  [ "$status" -eq 2 ] || fail "a build without libpq: --postgres exit status $status"
  grep -q -F 'libpq-dev' err || fail "a build without libpq does not name libpq-dev: $(cat err)"
  grep -q -F 'Debian package unclist' err || fail "a build without libpq does not name the package: $(cat err)"
  [ ! -s out ] || fail 'a build without libpq wrote a page'
  echo 'this build has no libpq: the option says so; the server tests are not run'
  finish
fi
# HOW|CONNINFO|ENVIRONMENT: a server that is not there, a connection string libpq cannot
# read; each names no password.
while IFS='|' read -r how conninfo environment; do
  env "${environment:-UNCLIST_NONE=}" unclist-report --postgres "$conninfo" > out 2> err
  status=$?
  [ "$status" -eq 2 ] || fail "$how: exit status $status"
  grep -q '^unclist-report: --postgres: ' err || fail "$how: said $(cat err)"
  ! grep -q "$secret" err || fail "$how: the password is in the message: $(cat err)"
  [ ! -s out ] || fail "$how: wrote a page"
done << EOF
key=value words|host=$work/nowhere password=$secret dbname=inventory|
a URI|postgresql://unclist:$secret@/inventory?host=$work/nowhere|
a word without its =|host=$work/nowhere password $secret|
a quoted word left open|host=$work/nowhere password='$secret|
PGPASSWORD|host=$work/nowhere dbname=inventory|PGPASSWORD=$secret
EOF

if ! server_programs; then
  echo 'SKIP: no PostgreSQL server programs (initdb, pg_ctl, postgres; Debian: postgresql) and psql'
  exit 77
fi
server_start || { fail 'the server does not start'; finish; }

# entry NAME ATTRIBUTES SIZE [DATE]: an entry line of the client's layout.
entry() {
  printf '  %-35s %s %8s  %s\n' "$1" "$2" "$3" "${4:-Tue Dec 22 16:14:19 2026}"
}

# repeat COUNT TEXT: TEXT COUNT times.
repeat() {
  awk -v count="$1" -v text="$2" 'BEGIN { for (i = 0; i < count; i++) printf "%s", text }'
}

# The hostile names: quotes, a backslash in a name's text, control bytes, bytes that are
# no UTF-8; extensions of one type in two cases and types of the same bytes; files and
# directories of the same size; long paths of more bytes than characters, one over 256
# characters, one over 256 bytes only, and one of bytes that sqlite counts one by one.
{
  entry . D 0
  entry "it's \"quoted\"" N 100
  entry 'semi;colon,comma|bar.pdf' N 300 'Sat Jun  1 12:00:00 2019'
  entry "$(printf 'bell\007esc\033del\177.txt')" N 300
  entry "$(printf 'latin\351\377\300.TXT')" N 200 'Mon Jun  1 12:00:00 2020'
  entry "$(printf 'r\303\251sum\303\251 percent%%s.Pdf')" N 100
  entry 'back\slash\N\x41' N 300
  entry "$(printf 'long \303\251%.0s' $(seq 1 50)).txt" N 7
  entry "$(repeat 130 "$(printf '\303\251')").bin" N 7
  entry "$(repeat 100 "$(printf '\200a\300\200\200\300')").bin" N 7
  entry A D 0
  entry B D 0
  printf '\n\\A\n'
  entry . D 0
  entry "$(printf 'tab\there.txt')" N 500
  printf '\n\\B\n'
  entry . D 0
  entry "$(printf '\302\240nbsp.txt')" N 500
  entry Empty D 0
  printf '\n\\B\\Empty\n'
  entry . D 0
  printf '\t\t264212084 blocks of size 1024. 80964524 blocks available\n'
} > hostile.client

# file ROOT LISTED-UTC LISTING: the listing filed by unclist-inventory into both
# databases, read from one copy whose modification time is LISTED-UTC, the time the
# inventory takes for the listing's (ROOT - when the listing names its share).
conninfo=$server_conninfo
file() {
  root=$1
  [ "$root" = - ] && root=''
  cp "$3" listing
  touch -d "$(printf '%s' "$2" | tr 'TZ' '  ') UTC" listing
  unclist-inventory --tz UTC --sqlite inventory ${root:+"$root"} < listing 2>> load.err ||
    [ $? -eq 1 ] || fail "--sqlite $3: $(tail -n 3 load.err)"
  unclist-inventory --tz UTC --postgres "$conninfo" ${root:+"$root"} < listing 2>> load.err ||
    [ $? -eq 1 ] || fail "--postgres $3: $(tail -n 3 load.err)"
}
file - 2026-11-01T00:00:00Z "$fixtures/report-media.listing"
file - 2026-12-23T00:00:00Z "$fixtures/report-media.listing"
file - 2026-12-23T00:00:00Z "$fixtures/report-archive.listing"
file '\\fs01\projects' 2026-12-23T00:00:00Z "$fixtures/projects-denied.client"
file "$(printf '\\\\fs03\\H\303\234stile')" 2026-12-24T06:30:00Z hostile.client
# A load's own time is the clock's when it committed, which differs between the two
# databases: the same in both, as the same data.
sqlite3 inventory "UPDATE listings SET loaded_utc = listed_utc"
server_sql -c "UPDATE listings SET loaded_utc = listed_utc"
[ "$(server_sql -c 'SELECT count(*) FROM listings')" -eq 5 ] || fail "PostgreSQL: not 5 loads: $(cat load.err)"

# Both reports, for each scope: the same status, the same messages, the same page. The
# page names the database: the sqlite file as given, the PostgreSQL database by its name,
# which is "inventory" in both.
for scope in - '\\fs01' '\\FS01\Media\' '\\fs02\archive' "$(printf '\\\\fs03\\h\303\234STILE')" '\\fs03'; do
  [ "$scope" = - ] && scope=''
  unclist-report inventory ${scope:+"$scope"} > sqlite.html 2> sqlite.err
  sqlite_status=$?
  unclist-report --postgres "$conninfo" ${scope:+"$scope"} > postgres.html 2> postgres.err
  postgres_status=$?
  [ "$sqlite_status" -le 1 ] || fail "${scope:-every share}, sqlite: exit status $sqlite_status: $(cat sqlite.err)"
  [ "$postgres_status" -eq "$sqlite_status" ] ||
    fail "${scope:-every share}: exit status $postgres_status, sqlite's $sqlite_status: $(cat postgres.err)"
  same_file "${scope:-every share}: the messages" sqlite.err postgres.err
  same_file "${scope:-every share}: the page" sqlite.html postgres.html
done
# Not vacuous: the whole estate's page holds the hostile share's long paths, counted as
# sqlite counts characters, and the growth of the share loaded twice.
unclist-report --postgres "$conninfo" > estate.html 2> /dev/null
for part in '<td class="n">320</td>' '<td class="n">319</td>' '<h3>\\fs01\media</h3>' \
  "$(printf '\\\\fs03\\H\303\234stile\\B\\Empty')"; do
  grep -q -F -e "$part" estate.html || fail "the page has no $part"
done

# A ROOT-PREFIX that no share is under, a quote in it: named, status 2, in both.
for engine in sqlite postgres; do
  if [ "$engine" = sqlite ]; then
    unclist-report inventory "\\\\fs0'1" > out 2> err
  else
    unclist-report --postgres "$conninfo" "\\\\fs0'1" > out 2> err
  fi
  status=$?
  [ "$status" -eq 2 ] || fail "$engine, a quote in ROOT-PREFIX: exit status $status: $(cat err)"
  grep -q -F "is under \\\\fs0'1" err || fail "$engine, a quote in ROOT-PREFIX: said $(cat err)"
  [ ! -s out ] || fail "$engine, a quote in ROOT-PREFIX: wrote a page"
done

# Refused, status 2, no page, no password in a message: a database that is no inventory,
# one of another encoding, a role the server does not let in, a database that is not
# there; and an inventory read with a password that the server (trusting the socket)
# takes, whose page does not name it.
psql -X -q -h "$server_socket" -U unclist -d postgres > /dev/null << SQL
CREATE TABLE t (a integer);
CREATE DATABASE utf8 TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C';
CREATE ROLE locked NOLOGIN PASSWORD '$secret';
SQL
base="host=$server_socket user=unclist password=$secret"
while IFS='|' read -r how target said; do
  unclist-report --postgres "$target" > out 2> err
  status=$?
  [ "$status" -eq 2 ] || fail "$how: exit status $status: $(cat err)"
  grep -q -F -e "$said" err || fail "$how: said $(cat err), not $said"
  ! grep -q "$secret" err || fail "$how: the password is in the message: $(cat err)"
  [ ! -s out ] || fail "$how: wrote a page"
done << EOF
no inventory|$base dbname=postgres|the PostgreSQL database postgres is not an inventory: the query is refused: relation "entries" does not exist
another encoding|$base dbname=utf8|--postgres: the database is of the encoding UTF8 and the collation C, not SQL_ASCII and C
a role not let in|host=$server_socket user=locked password=$secret dbname=inventory|--postgres: cannot connect to the server: 
no such database|$base dbname=missing|database "missing" does not exist
EOF
unclist-report --postgres "postgresql://unclist:$secret@/inventory?host=$server_socket" -o page.html 2> err
status=$?
[ "$status" -eq 1 ] || fail "a password the server takes: exit status $status ($(cat err))"
! grep -q "$secret" err page.html || fail 'a password the server takes: it is named'
same_file 'a password the server takes: the page' estate.html page.html

# One snapshot for the whole page: a change that commits while the report is under way
# (held up here by a lock on the table listings, which it reads after its first queries)
# is not on its page, which is the page from before; a report after it shows the change.

# until_one SQL: waits until SQL's answer is 1 (30 s at most); false if it never is.
until_one() {
  tries=0
  while [ "$(server_sql -c "$1")" != 1 ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || return 1
    sleep 0.1
  done
}
# report_behind_a_lock COMMAND [TIME]: a psql session ($holder, fed through fd 5) that
# holds the lock on listings, and COMMAND (sh -c, the connection string its $1) started
# and waiting for that lock ($reader); TIME (" again") names a later time in a failure.
report_behind_a_lock() {
  exec 5<> session
  start_grouped "$work" psql -X -q -v ON_ERROR_STOP=1 -h "$server_socket" -U unclist -d inventory \
    < session > /dev/null 5>&-
  holder=$pid
  echo 'BEGIN; LOCK TABLE listings IN ACCESS EXCLUSIVE MODE;' >&5
  until_one "SELECT count(*) FROM pg_locks WHERE relation = 'listings'::regclass AND granted
    AND mode = 'AccessExclusiveLock'" || fail "the lock on listings is never held${2-}"
  start_grouped "$work" sh -c "$1" sh "$conninfo"
  reader=$pid
  until_one "SELECT count(*) FROM pg_locks l JOIN pg_stat_activity a USING (pid)
    WHERE NOT l.granted AND a.application_name = 'unclist-report'" ||
    fail "the report never waited for the lock on listings${2-}"
}
mkfifo session
report_behind_a_lock 'exec unclist-report --postgres "$1" > during.html 2> during.err'
server_sql -c "UPDATE directories SET subtree_bytes = subtree_bytes + 1000000000
  WHERE share = '\\\\fs02\\archive' AND depth = 0"
echo 'COMMIT; \q' >&5
wait "$reader"
status=$?
[ "$status" -eq 1 ] || fail "the report under way: exit status $status: $(cat during.err)"
wait "$holder" || fail 'the session that held the lock failed'
exec 5>&-
same_file 'a change committed while the report was under way' estate.html during.html
unclist-report --postgres "$conninfo" > after.html 2> /dev/null
! cmp -s estate.html after.html || fail 'a report after the change does not show it'

# The server stopped while a report waits (on the lock again): the lost connection named,
# status 2, and the page's file as it was, nothing beside it.
mkdir lost
echo old > lost/page.html
report_behind_a_lock 'exec unclist-report --postgres "$1" -o lost/page.html 2> lost.err' ' again'
server_halt
wait "$reader"
status=$?
exec 5>&-
wait "$holder"
[ "$status" -eq 2 ] || fail "the server stopped: exit status $status: $(cat lost.err)"
grep -q -F 'cannot read the PostgreSQL database inventory: the connection to the server was lost' lost.err ||
  fail "the server stopped: said $(cat lost.err)"
[ "$(cat lost/page.html)" = old ] || fail 'the server stopped: the page was replaced'
[ "$(ls -A lost)" = page.html ] || fail "the server stopped: left $(ls -A lost)"

finish
