# unclist-inventory --postgres CONNINFO against a real server of the test's own
# (postgres-server: initdb and pg_ctl in the test's directory, a Unix socket there, no
# TCP), stopped at the end whatever happens: the rows and every view as --sqlite gives
# them for the same listings; hostile names byte for byte; eight loaders of eight shares
# at once; a reader polling during a load of a million entries, never blocked, seeing the
# share's old rows or its new ones; a loader killed mid-load, the old rows kept and the
# next load filed; the server stopped mid-load, named, status 2, the old rows kept; a
# password in no message. A build without libpq says so, with status 2.
#
#   sh postgres_test.sh FIXTURES-DIR, with unclist-inventory first on PATH
# shellcheck shell=sh disable=SC1003,SC2016 # share roots in single quotes; the scripts of sh -c.
# shellcheck source=tests/lib.sh
. "$(dirname -- "$0")/../lib.sh"
# shellcheck source=tests/commands/postgres-server
. "$here/postgres-server"
trap 'server_stop; release_mounts; rm -rf "$work"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
command -v unclist-inventory > /dev/null || { echo 'unclist-inventory is not on PATH'; exit 1; }

# A password, in every way it can be given, is in no message: libpq's texts may quote
# the connection string, a malformed one above all.
secret=Zq7secretWord
unclist-inventory --postgres "host=$work/nowhere password=$secret" < /dev/null 2> "$work/stderr"
status=$?
if grep -q 'no PostgreSQL support' "$work/stderr"; then
  # A build without libpq (static, or made without libpq-dev): the option says so.
  [ "$status" -eq 2 ] || fail "a build without libpq: --postgres exit status $status"
  grep -q 'libpq' "$work/stderr" || fail 'a build without libpq does not name the library'
  echo 'this build has no libpq: the option says so; the server tests are not run'
  finish
fi
while IFS='|' read -r how conninfo environment; do
  env "${environment:-UNCLIST_NONE=}" unclist-inventory --postgres "$conninfo" < /dev/null > /dev/null 2> "$work/stderr"
  status=$?
  [ "$status" -eq 2 ] || fail "$how: exit status $status"
  [ -s "$work/stderr" ] || fail "$how: no message"
  if grep -q "$secret" "$work/stderr"; then
    fail "$how: the password is in the message"
    cat "$work/stderr"
  fi
done << EOF
key=value words|host=$work/nowhere password=$secret dbname=inventory|
a URI|postgresql://unclist:$secret@/inventory?host=$work/nowhere|
a word without its =|host=$work/nowhere password $secret|
a URI that is cut|postgresql://unclist:$secret@[::1|
a quoted word left open|host=$work/nowhere password='$secret|
PGPASSWORD|host=$work/nowhere dbname=inventory|PGPASSWORD=$secret
EOF

if ! server_programs; then
  echo 'SKIP: no PostgreSQL server programs (initdb, pg_ctl, postgres; Debian: postgresql) and psql'
  exit 77
fi
server_start || { fail 'the server does not start'; finish; }
conninfo=$server_conninfo

# A complete client output of COUNT files named PREFIX0.txt..., sizes SIZE + i.
client_of() {
  awk -v count="$1" -v prefix="$2" -v size="$3" 'BEGIN {
    for (i = 0; i < count; i++)
      printf "  %-35s %s %8s  Tue Dec 22 16:14:19 2026\n", prefix i ".txt", "A", size + i
  }'
  printf '\t\t264212084 blocks of size 1024. 80964524 blocks available\r\n'
}

# entry NAME ATTRIBUTES SIZE: an entry line of the client's layout.
entry() {
  printf '  %-35s %s %8s  Tue Dec 22 16:14:19 2026\n' "$1" "$2" "$3"
}

# The hostile names: quotes, backslashes in a name's text, control bytes, bytes that are
# no UTF-8, characters of more bytes than one, a tab.
{
  entry . D 0
  entry "it's \"quoted\"" N 1
  entry 'semi;colon,comma|bar' N 2
  entry "$(printf 'bell\007esc\033del\177.txt')" N 3
  entry "$(printf 'latin\351\377\300.TXT')" N 4
  entry "$(printf 'r\303\251sum\303\251 percent%%s.Pdf')" N 5
  entry 'back\slash\N\x41' N 6
  entry Sub D 0
  printf '\n\\Sub\n'
  entry . D 0
  entry "$(printf 'tab\there.txt')" N 7
  # A path of more than 256 characters, and of more bytes than characters.
  entry "$(printf 'long \303\251%.0s' $(seq 1 150)).txt" N 8
  printf '\t\t264212084 blocks of size 1024. 80964524 blocks available\n'
} > "$work/hostile.client"

# load ENGINE TARGET ROOT < client: the listing into --sqlite TARGET or --postgres TARGET.
load() {
  unclist-inventory "--$1" "$2" "$3" 2>> "$work/load.stderr"
}

# A listing that names a file twice, and a directory twice in its parent: the second
# row of each path left out, named with its line, status 1, the rest filed.
{
  entry . D 0
  entry twice.txt N 1
  entry Dir D 0
  entry twice.txt N 2
  entry Dir D 0
  printf '\n\\Dir\n'
  entry . D 0
  entry inside.txt N 3
  printf '\t\t264212084 blocks of size 1024. 80964524 blocks available\n'
} > "$work/repeats.client"

# Both engines, the same listings: the fixtures' two shares, the hostile names and the
# repeated paths.
for engine in sqlite postgres; do
  target=$conninfo
  [ "$engine" = sqlite ] && target=$work/reference.db
  load "$engine" "$target" '\\fs01\projects' < "$fixtures/projects.client"
  load "$engine" "$target" '\\fs02\denied' < "$fixtures/projects-denied.client"
  load "$engine" "$target" '\\fs03\hostile' < "$work/hostile.client" ||
    fail "--$engine: the hostile names are not filed: $(cat "$work/load.stderr")"
  unclist-inventory "--$engine" "$target" '\\fs04\repeats' < "$work/repeats.client" 2> "$work/$engine.repeats"
  echo "status $?" >> "$work/$engine.repeats"
done
same_file 'the repeated paths: the messages and the status' "$work/sqlite.repeats" "$work/postgres.repeats"
grep -q 'a second row of the path' "$work/postgres.repeats" || fail "the repeated paths: $(cat "$work/postgres.repeats")"

# Every column of every row byte for byte: hex of each text, the integers as digits.
sqlite3 "$work/reference.db" "SELECT hex(share), hex(path), hex(parent), hex(name), hex(extension), kind,
  size_bytes, hex(modified), hex(attributes), hex(error), hex(fault), hex(modified_utc)
  FROM entries ORDER BY share, path" \
  > "$work/sqlite.rows"
server_sql -F '|' -c "SELECT upper(encode(convert_to(share, 'SQL_ASCII'), 'hex')),
  upper(encode(convert_to(path, 'SQL_ASCII'), 'hex')), upper(encode(convert_to(parent, 'SQL_ASCII'), 'hex')),
  upper(encode(convert_to(name, 'SQL_ASCII'), 'hex')), upper(encode(convert_to(extension, 'SQL_ASCII'), 'hex')),
  kind, size_bytes, upper(encode(convert_to(modified, 'SQL_ASCII'), 'hex')),
  upper(encode(convert_to(attributes, 'SQL_ASCII'), 'hex')), upper(encode(convert_to(error, 'SQL_ASCII'), 'hex')),
  upper(encode(convert_to(fault, 'SQL_ASCII'), 'hex')), upper(encode(convert_to(modified_utc, 'SQL_ASCII'), 'hex'))
  FROM entries ORDER BY share, path" > "$work/postgres.rows"
[ "$(grep -c . "$work/sqlite.rows")" -gt 20 ] || fail 'the reference database holds few rows'
same_file 'the rows, byte for byte' "$work/sqlite.rows" "$work/postgres.rows"
grep -q "$(printf 'latin\351\377\300.TXT' | od -An -tx1 | tr -d ' \n' | tr a-f A-F)" "$work/postgres.rows" ||
  fail 'the name that is no UTF-8 is not stored as listed'

# Every view sqlite has, the same answers in the same order (the views order fully but
# for ties, which are ordered here by the whole row).
views=$(sqlite3 "$work/reference.db" "SELECT name FROM sqlite_master WHERE type = 'view' ORDER BY name")
[ -n "$views" ] || fail 'the reference database has no views'
# The tables directories and listings too, but for the time of each load and the
# version that made it.
for view in $views 'directories ORDER BY share, path' \
  'listings ORDER BY share, id: share, listed_utc, zone, files, bytes, directories, unlisted_directories, flagged_lines, complete, source'; do
  case $view in
    *:*) columns=${view#*: } table=${view%%:*} ;;
    share_growth) columns='share, listed_utc, files, bytes, files_change, bytes_change' table=$view ;;
    *) columns='*' table=$view ;;
  esac
  sqlite3 "$work/reference.db" "SELECT $columns FROM $table" | sort > "$work/sqlite.view"
  server_sql -F '|' -c "SELECT $columns FROM $table" | sort > "$work/postgres.view"
  same_file "the view $table" "$work/sqlite.view" "$work/postgres.view"
done

# Eight loaders of eight shares at once, into a database that has no tables yet (each
# finds them missing, and they are made once): each share's rows all filed.
psql -X -q -h "$server_socket" -U unclist -d postgres -c 'CREATE DATABASE eight' > /dev/null
loaders=''
for share in 1 2 3 4 5 6 7 8; do
  client_of 20000 "f$share-" 0 > "$work/eight$share.client"
  start_grouped "$work" sh -c 'exec unclist-inventory --postgres "$1" "$2" < "$3"' sh \
    "host=$server_socket user=unclist dbname=eight" "\\\\srv\\eight$share" "$work/eight$share.client"
  loaders="$loaders $pid"
done
for loader in $loaders; do
  wait "$loader" || fail "one of eight loaders at once: exit status $?"
done
psql -X -A -t -q -h "$server_socket" -U unclist -d eight -c "SELECT share, count(*) FROM entries
  GROUP BY share ORDER BY share" > "$work/eight.counts"
printf '\\\\srv\\eight%s|20000\n' 1 2 3 4 5 6 7 8 > "$work/eight.expected"
same_file 'eight loaders at once' "$work/eight.expected" "$work/eight.counts"

# A reader polling during a load of a million entries: never blocked (no poll waits on a
# lock for half a second), each answer the share's old rows or its new ones.
client_of 10 old 100 | load postgres "$conninfo" '\\srv\big' || fail 'the old rows of \\srv\big'
client_of 1000000 new 0 > "$work/million.client"
start_grouped "$work" sh -c 'exec unclist-inventory --postgres "$1" "\\\\srv\\big" < "$2"' sh \
  "$conninfo" "$work/million.client"
loader=$pid
: > "$work/polls"
while running "$loader"; do
  PGOPTIONS='-c lock_timeout=500' server_sql -c \
    "SELECT count(*), sum(size_bytes) FROM entries WHERE share = '\\\\srv\\big'" >> "$work/polls" 2>&1 ||
    echo blocked >> "$work/polls"
  sleep 0.1
done
wait "$loader" || fail "the million entries: exit status $?"
sort -u "$work/polls" > "$work/polls.seen"
grep -v -x -e '10|1045' -e '1000000|499999500000' "$work/polls.seen" > "$work/polls.other" &&
  fail "a reader during the load saw: $(cat "$work/polls.other")"
grep -q -x '10|1045' "$work/polls.seen" || fail 'no reader saw the old rows during the load'
[ "$(server_sql -c "SELECT count(*) FROM entries WHERE share = '\\\\srv\\big'")" = 1000000 ] ||
  fail 'the million entries are not all filed'

# A role that logs in with a password: the service file names the server, the database
# and the role, the password file holds the password, and --postgres service=NAME is all
# the command line says. Without the password file the server refuses the role, named.
server_sql -c "CREATE ROLE loader LOGIN PASSWORD '$secret'" \
  -c 'GRANT SELECT, INSERT, DELETE ON entries, directories, listings TO loader'
{ printf 'local inventory loader scram-sha-256\n'; cat "$server_data/data/pg_hba.conf"; } > "$work/pg_hba.conf"
cat "$work/pg_hba.conf" > "$server_data/data/pg_hba.conf"
server_reload
printf '[inventory]\nhost=%s\ndbname=inventory\nuser=loader\n' "$server_socket" > "$work/services"
printf '*:*:inventory:loader:%s\n' "$secret" > "$work/passwords"
chmod 600 "$work/passwords"
client_of 3 serviced 0 > "$work/serviced.client"
PGSERVICEFILE=$work/services PGPASSFILE=$work/passwords \
  unclist-inventory --postgres service=inventory '\\srv\serviced' < "$work/serviced.client" 2> "$work/stderr" ||
  fail "--postgres service=NAME with a password file: $(cat "$work/stderr")"
[ "$(server_sql -c "SELECT count(*) FROM entries WHERE share = '\\\\srv\\serviced'")" = 3 ] ||
  fail '--postgres service=NAME with a password file: not filed'
PGSERVICEFILE=$work/services PGPASSFILE=$work/nowhere \
  unclist-inventory --postgres service=inventory '\\srv\serviced' < "$work/serviced.client" 2> "$work/stderr"
status=$?
[ "$status" -eq 2 ] || fail "--postgres without the password: exit status $status"
grep -q 'password' "$work/stderr" || fail "--postgres without the password: $(cat "$work/stderr")"
# A wrong password given in the string, and the right one in the password file: libpq
# takes the string's; neither is in the message.
PGSERVICEFILE=$work/services PGPASSFILE=$work/passwords \
  unclist-inventory --postgres "service=inventory password=wrong$secret" '\\srv\serviced' \
  < "$work/serviced.client" 2> "$work/stderr"
status=$?
[ "$status" -eq 2 ] || fail "--postgres with a wrong password: exit status $status"
grep -q "$secret" "$work/stderr" && fail "--postgres with a wrong password: it is in the message"

# unclist-shares --postgres CONNINFO: each share filed by its inventory child, as
# unclist-inventory --postgres files it; a database that cannot be reached named without
# its connection string, whose password is in no message.
shares=${UNCLIST_SHARES_BINARY:-$(command -v unclist-shares)}
if [ -n "$shares" ] && "$shares" --version > /dev/null 2>&1; then
  psql -X -q -h "$server_socket" -U unclist -d postgres -c 'CREATE DATABASE shares' > /dev/null
  mkdir "$work/client" "$work/shares"
  cp "$fixtures/projects.client" "$fixtures/projects-denied.client" "$work/client"
  LIST_SHARE="sh $here/../recipes/stand-in-client $work/client" \
    unclist-shares --postgres "host=$server_socket user=unclist dbname=shares" "$work/shares/all.records" \
    '\\fs01\projects' '\\fs02\denied' > /dev/null 2> "$work/shares/stderr"
  status=$?
  [ "$status" -eq 1 ] || fail "unclist-shares --postgres: exit status $status: $(cat "$work/shares/stderr")"
  for database in inventory shares; do
    psql -X -A -t -q -h "$server_socket" -U unclist -d "$database" -c "SELECT * FROM entries
      WHERE share IN ('\\fs01\projects', '\\fs02\denied') ORDER BY share, path" > "$work/shares/$database.rows"
  done
  same_file 'unclist-shares --postgres: the rows' "$work/shares/inventory.rows" "$work/shares/shares.rows"
  LIST_SHARE="sh $here/../recipes/stand-in-client $work/client" \
    unclist-shares --postgres "host=$server_socket user=unclist password=$secret dbname=none" \
    "$work/shares/all.records" '\\fs01\projects' > /dev/null 2> "$work/shares/stderr"
  status=$?
  [ "$status" -eq 2 ] || fail "unclist-shares --postgres, no database: exit status $status"
  grep -q 'not filed' "$work/shares/stderr" || fail 'unclist-shares --postgres, no database: not named'
  grep -q "$secret" "$work/shares/stderr" && fail 'unclist-shares --postgres: the password is in a message'
else
  echo "$shares does not run here by itself (built for another machine?): unclist-shares --postgres not tried"
fi

# copying: waits (up to 30 s) until a COPY into entries has taken rows.
copying() {
  tries=0
  until [ "$(server_sql -c "SELECT coalesce(max(tuples_processed), 0) > 0 FROM pg_stat_progress_copy")" = t ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || return 1
    sleep 0.1
  done
}

# connected: waits (up to 30 s) until a loader is connected to the server.
connected() {
  tries=0
  until [ "$(server_sql -c "SELECT count(*) > 0 FROM pg_stat_activity
      WHERE application_name = 'unclist-inventory'")" = t ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || return 1
    sleep 0.1
  done
}

# A loader killed (SIGKILL) or stopped (SIGTERM, which it rolls back before it ends by
# it) while it reads the listing, or while its rows are copied in: the share's old rows as
# they were, and the next load files. While one is copied in, a load of another share
# files and commits without waiting for it.
client_of 10 kept 0 | load postgres "$conninfo" '\\srv\killed' || fail 'the old rows of \\srv\killed'
kept=10
for case in 'KILL reading' 'KILL copying' 'TERM copying'; do
  signal=${case% *} stage=${case#* }
  if [ "$stage" = reading ]; then
    start_grouped "$work" sh -c '{ head -n 300000 "$2"; sleep 60; } |
      exec unclist-inventory --postgres "$1" "\\\\srv\\killed"' sh "$conninfo" "$work/million.client"
    killed=$pid
    connected || fail "$case: the loader never connected"
  else
    start_grouped "$work" sh -c 'exec unclist-inventory --postgres "$1" "\\\\srv\\killed" < "$2"' sh \
      "$conninfo" "$work/million.client"
    killed=$pid
    copying || fail "$case: the load never copied"
    client_of 5 other 0 | timeout 30 unclist-inventory --postgres "$conninfo" "\\\\srv\\other$signal" \
      2>> "$work/load.stderr" || fail "$case: a load of another share beside it (waited for it?)"
    running "$killed" || fail "$case: the load ended before the other share was filed"
    [ "$(server_sql -c "SELECT count(*) FROM entries WHERE share = '\\\\srv\\other$signal'")" = 5 ] ||
      fail "$case: a load of another share beside it is not filed"
  fi
  signal_own "$signal" "-$killed"
  wait "$killed"
  status=$?
  if [ "$status" -le 128 ] || [ "$(kill -l "$status")" != "$signal" ]; then
    fail "$case: exit status $status"
  fi
  [ "$(server_sql -c "SELECT count(*) FROM entries WHERE share = '\\\\srv\\killed'")" = "$kept" ] ||
    fail "$case: the old rows are not kept"
  kept=$((kept + 10))
  client_of "$kept" after 0 | load postgres "$conninfo" '\\srv\killed' || fail "$case: the load after it"
  [ "$(server_sql -c "SELECT count(*) FROM entries WHERE share = '\\\\srv\\killed'")" = "$kept" ] ||
    fail "$case: the load after it is not filed"
done

# The server restarted while the listing is read: the load connects again, once, and
# files the rows it staged.
rm -f "$work/feed"
mkfifo "$work/feed"
start_grouped "$work" sh -c 'exec unclist-inventory --postgres "$1" "\\\\srv\\restarted" < "$2" 2> "$3"' sh \
  "$conninfo" "$work/feed" "$work/restarted.stderr"
restarted=$pid
exec 4> "$work/feed"
head -n 1000 "$work/million.client" >&4
connected || fail 'the server restarted while the listing is read: the loader never connected'
server_halt
# (The server is started without the feed's end, which would keep it open.)
server_restart 4>&- || fail 'the server does not start again'
client_of 20 restarted 0 >&4
exec 4>&-
wait "$restarted" || fail "the server restarted while the listing is read: $(cat "$work/restarted.stderr")"
[ "$(server_sql -c "SELECT count(*) FROM entries WHERE share = '\\\\srv\\restarted'")" = 1020 ] ||
  fail 'the server restarted while the listing is read: the rows are not filed'

# The server stopped while the rows are copied in, or while the listing is read (and not
# started again): the lost connection named, status 2, the old rows kept.
for stage in copying reading; do
  rm -f "$work/feed"
  mkfifo "$work/feed"
  start_grouped "$work" sh -c 'exec unclist-inventory --postgres "$1" "\\\\srv\\killed" < "$2" 2> "$3"' sh \
    "$conninfo" "$work/feed" "$work/lost.stderr"
  lost=$pid
  exec 4> "$work/feed"
  if [ "$stage" = copying ]; then
    cat "$work/million.client" >&4
    exec 4>&-
    copying || fail "the server stopped while $stage: the load never copied: $(cat "$work/lost.stderr")"
  else
    head -n 300000 "$work/million.client" >&4
    connected || fail "the server stopped while $stage: the loader never connected"
  fi
  server_halt
  if [ "$stage" = reading ]; then
    cat "$work/million.client" >&4
    exec 4>&-
  fi
  wait "$lost"
  status=$?
  [ "$status" -eq 2 ] || fail "the server stopped while $stage: exit status $status"
  grep -q 'connection to the server was lost' "$work/lost.stderr" ||
    fail "the server stopped while $stage: $(cat "$work/lost.stderr")"
  server_restart || fail 'the server does not start again'
  [ "$(server_sql -c "SELECT count(*) FROM entries WHERE share = '\\\\srv\\killed'")" = "$kept" ] ||
    fail "the server stopped while $stage: the old rows are not kept"
done

finish
