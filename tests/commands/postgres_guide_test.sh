# The user guide's chapter on many listing hosts and one PostgreSQL database, run as the
# guide shows it, against a server of the test's own (postgres-server: initdb in the
# test's directory, a Unix socket there, no TCP), stopped at the end whatever happens.
# Every fenced block of the chapter is read from the guide itself, from its heading to the
# next one, so that what the guide says is what runs:
#   - the sh, console and sql blocks of "The server" by the server's superuser (the guide's
#     `postgres` user), in turn, with the passwords createuser --pwprompt asks for typed on
#     its standard input (the session has no terminal);
#   - the pg_hba.conf lines, which are TLS lines (hostssl) from an address, and the test's
#     server has no TLS and no TCP: their form is checked, by the test and by the server
#     (which reads them, and says they can match nothing without TLS), and each is used as
#     the local line of the same database, role and method, so that the roles log in with
#     their passwords;
#   - the service and the password file of "Three listing hosts", as each host's
#     PGSERVICEFILE and PGPASSFILE in a directory of its own. The test changes only where
#     the server is: the service's host= line and the password file's host field become
#     the test's socket directory, and a port the port the server listens on (sslmode=
#     stays: libpq tries no TLS over a Unix socket);
#   - the sh block of the listing hosts, split at its "# on HOST" lines, each host's
#     commands started at once in its own directory, with its shares file and a stand-in
#     share client on PATH as list-share: every share of every host filed;
#   - the sh, console and sql blocks of "A report over all of them" as the reader, through the
#     service the guide says it has ([inventory-read], the loader's lines with
#     user=inventory_reader) and its own password file: each command succeeds, and the
#     reader cannot write.
# A block the test does not know how to run fails it, so that none is passed over.
#
#   sh postgres_guide_test.sh FIXTURES-DIR, with the programs first on PATH, and
#   UNCLIST_GUIDE the guide
# shellcheck shell=sh disable=SC1003,SC2016 # share roots in single quotes; scripts of sh -c.
# shellcheck source=tests/lib.sh
. "$(dirname -- "$0")/../lib.sh"
# shellcheck source=tests/commands/postgres-server
. "$here/postgres-server"
trap 'server_stop; release_mounts; rm -rf "$work"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
guide=${UNCLIST_GUIDE:-$here/../../docs/user-guide.md}
heading='## Many listing hosts, one database'
for program in unclist-shares unclist-inventory; do
  command -v "$program" > /dev/null || { echo "$program is not on PATH"; exit 1; }
done
fixtures=$(cd "$fixtures" && pwd) || exit 1
# What the test's caller has set would change what the guide's commands connect to.
unset PGHOST PGHOSTADDR PGPORT PGUSER PGDATABASE PGSERVICE PGSERVICEFILE PGPASSFILE PGPASSWORD \
  PGSSLMODE PGOPTIONS PSQLRC LIST_SHARE

unclist-inventory --postgres "host=$work/nowhere" < /dev/null 2> "$work/stderr"
if grep -q 'no PostgreSQL support' "$work/stderr"; then
  echo 'SKIP: this build has no libpq, and the chapter is about --postgres'
  exit 77
fi
if ! server_programs; then
  echo 'SKIP: no PostgreSQL server programs (initdb, pg_ctl, postgres; Debian: postgresql) and psql'
  exit 77
fi
for tool in createdb createuser setsid; do
  command -v "$tool" > /dev/null || { echo "SKIP: no $tool, which the guide's commands run"; exit 77; }
done
shares_runs_here

# The chapter's fenced blocks, each as $work/blocks/N.text, with its language (the word
# after the fence, none for a plain block) in N.lang and the heading of its section in
# N.section. A block indented under a list item is read without its indentation.
mkdir "$work/blocks"
awk -v heading="$heading" -v dir="$work/blocks" '
  $0 == heading { chapter = 1; next }
  chapter && !block && /^## / { exit }
  !chapter { next }
  !block && /^### / { section = substr($0, 5); next }
  !block && /^ *```/ {
    indent = index($0, "```") - 1; n++; file = dir "/" n
    print section > (file ".section"); print substr($0, indent + 4) > (file ".lang")
    printf "" > (file ".text"); block = 1; next
  }
  block && /^ *```$/ { block = 0; next }
  block { print substr($0, indent + 1) > (file ".text") }
' "$guide"
count=$(find "$work/blocks" -name '*.text' | wc -l)
[ "$count" -gt 0 ] || { fail "no fenced block in the chapter '$heading' of $guide"; finish; }

# kind_of BLOCK: what a plain block holds, by its lines: a service (service), lines of
# pg_hba.conf (hba), lines of a password file (pgpass), or nothing the test knows.
kind_of() {
  if head -n 1 "$1" | grep -q '^\[[^]]*\]$'; then
    echo service
  elif ! grep -q -v -E '^(local|host(ssl|nossl|gssenc|nogssenc)?)[ 	]' "$1"; then
    echo hba
  elif ! grep -q -v -E '^([^:]+:){4}.' "$1"; then
    echo pgpass
  fi
}

# Each block to what runs it, by its section: the superuser's session (server), the hosts'
# commands (hosts), the reader's session (reader); of a console block its commands (a line
# "$ COMMAND" and the "> " lines that continue it; the output shown is not compared), of
# an sql block psql on it; the plain blocks by what they hold.
mkdir "$work/run"
for part in server hosts reader hba service pgpass; do : > "$work/run/$part"; done
n=1
while [ "$n" -le "$count" ]; do
  block=$work/blocks/$n
  section=$(cat "$block.section") lang=$(cat "$block.lang")
  case $section in
    'The server') part=server ;;
    'Three listing hosts') part=hosts ;;
    'A report over all of them') part=reader ;;
    *) part='' ;;
  esac
  case $part/$lang in
    */)
      kind=$(kind_of "$block.text")
      if [ -n "$kind" ]; then
        cat "$block.text" >> "$work/run/$kind"
      else
        fail "the plain block $n under '$section' is no service, password file or pg_hba.conf lines"
      fi
      ;;
    server/sh | hosts/sh | reader/sh) cat "$block.text" >> "$work/run/$part" ;;
    server/console | hosts/console | reader/console)
      awk '/^\$ / { print substr($0, 3); taking = 1; next }
        taking && (/^> / || /^>$/) { print substr($0, 3); next }
        { taking = 0 }' "$block.text" >> "$work/run/$part"
      ;;
    server/sql) printf 'psql -d "$database" -f %s\n' "$block.text" >> "$work/run/server" ;;
    reader/sql) printf 'psql "service=$reader_service" -f %s\n' "$block.text" >> "$work/run/reader" ;;
    *) fail "the $lang block $n under '$section': the test does not know who runs it" ;;
  esac
  n=$((n + 1))
done
for part in server hosts reader hba service pgpass; do
  [ -s "$work/run/$part" ] || fail "the chapter has no $part block"
done
[ "$failures" -eq 0 ] || finish
service=$(sed -n 's/^\[\(.*\)\]$/\1/p' "$work/run/service")
database=$(sed -n 's/^dbname=//p' "$work/run/service")
loader=$(sed -n 's/^user=//p' "$work/run/service")
grep -q -F -e "service=$service " "$work/run/hosts" || fail "the hosts do not use the service [$service]"
if [ -z "$service" ] || [ -z "$database" ] || [ -z "$loader" ]; then
  fail "the service block names [$service], dbname=$database, user=$loader"
  finish
fi
# The password file's line is for the server the service names (which the test then
# replaces in both): its host, and its port or libpq's default.
where=$(sed -n 's/^host=//p' "$work/run/service"):$(sed -n 's/^port=//p' "$work/run/service")
[ "${where%:}" = "$where" ] || where=${where}5432
grep -q -F -e "$where:$database:$loader:" "$work/run/pgpass" ||
  fail "the password file has no line for $where:$database:$loader: $(cat "$work/run/pgpass")"

server_start || { fail 'the server does not start'; finish; }
# (postgres-server makes a database inventory: the guide makes its own.)
psql -X -q -h "$server_socket" -U unclist -d postgres -c "DROP DATABASE inventory" ||
  fail "the test's own database inventory is not dropped"

# The superuser's session: the chapter's commands in one shell, in a directory of its
# own, without a terminal (setsid), so that createuser --pwprompt reads the password and
# its repeat from its standard input, from a file for each role; psql stops at the first
# error (a psqlrc of ON_ERROR_STOP), and the session at the first failed command.
reader=inventory_reader
loader_password=$(sed -n "s/^[^:]*:[^:]*:$database:$loader://p" "$work/run/pgpass")
[ -n "$loader_password" ] || fail "the password file has no line for $database and $loader"
reader_password="the-reader's-password"
mkdir "$work/typed" "$work/admin"
printf '%s\n%s\n' "$loader_password" "$loader_password" > "$work/typed/$loader"
printf '%s\n%s\n' "$reader_password" "$reader_password" > "$work/typed/$reader"
printf '\\set ON_ERROR_STOP on\n' > "$work/psqlrc"
{
  printf 'set -e\n'
  printf 'createuser() {\n  for role; do :; done\n  command createuser "$@" < "%s/typed/$role"\n}\n' "$work"
  printf 'database=%s\n' "$database"
  cat "$work/run/server"
} > "$work/run/server.sh"
(cd "$work/admin" && PGHOST=$server_socket PGUSER=unclist PSQLRC=$work/psqlrc \
  setsid -w sh "$work/run/server.sh" < /dev/null > stdout 2> stderr)
status=$?
if [ "$status" -ne 0 ] || grep -q -i -e error -e warning -e fatal "$work/admin/stderr"; then
  fail "the server's commands: exit status $status"
  cat "$work/admin/stderr"
fi
[ "$(server_sql -c "SELECT pg_encoding_to_char(encoding) || ' ' || datcollate FROM pg_database
  WHERE datname = '$database'")" = 'SQL_ASCII C' ] || fail "the database $database is not SQL_ASCII and C"

# pg_hba.conf: each line TLS, from an address, for the database and one of the two roles,
# by password; the test's server takes each as the local line of the same database, role
# and method, ahead of its own lines (which trust the superuser).
: > "$work/local.hba"
while read -r type line_database role address method extra; do
  case $type/$line_database/$role/$method/$extra in
    "hostssl/$database/$loader/scram-sha-256/" | "hostssl/$database/$reader/scram-sha-256/")
      printf '%s\n' "$address" | grep -q -E '^[0-9]{1,3}(\.[0-9]{1,3}){3}/[0-9]{1,2}$' ||
        fail "pg_hba.conf: the address of $role is $address"
      printf 'local %s %s %s\n' "$line_database" "$role" "$method" >> "$work/local.hba"
      ;;
    *) fail "pg_hba.conf: the line '$type $line_database $role $address $method $extra'" ;;
  esac
done < "$work/run/hba"
for role in "$loader" "$reader"; do
  grep -q -F " $role " "$work/local.hba" || fail "pg_hba.conf lets $role in from nowhere"
done
# The guide's lines go in too, after them, as they are: the server reads each (it has no
# TLS, so a hostssl line can match no connection, and says just that of it).
cat "$work/local.hba" "$work/run/hba" "$server_data/data/pg_hba.conf" > "$work/pg_hba.conf"
cat "$work/pg_hba.conf" > "$server_data/data/pg_hba.conf"
server_reload
server_sql -F '|' -c "SELECT line_number, coalesce(error, '') FROM pg_hba_file_rules WHERE type = 'hostssl'
  OR error IS NOT NULL ORDER BY line_number" > "$work/hba.read"
awk -v first="$(($(wc -l < "$work/local.hba") + 1))" -v count="$(wc -l < "$work/run/hba")" 'BEGIN {
  for (n = first; n < first + count; n++) print n "|hostssl record cannot match because SSL is disabled"
}' > "$work/hba.expected"
same_file "pg_hba.conf: the guide's lines as the server reads them" "$work/hba.expected" "$work/hba.read"

# A role the guide did not let in is refused the database (REVOKE ... FROM PUBLIC).
server_sql -c 'CREATE ROLE outsider LOGIN'
psql -X -q -h "$server_socket" -U outsider -d "$database" -c 'SELECT 1' > /dev/null 2> "$work/stderr" &&
  fail 'a role without CONNECT connects to the database'
grep -q 'permission denied for database' "$work/stderr" || fail "a role without CONNECT: $(cat "$work/stderr")"

# files_of DIR USER PASSWORD SERVICE: DIR/pg_service.conf, the guide's service named
# SERVICE for USER, and DIR/pgpass, the guide's password file's line for USER with
# PASSWORD, the host the socket directory in both, the port the server's (libpq's default,
# which postgres-server keeps).
server_port=5432
files_of() {
  mkdir -p "$1"
  sed -e "s|^host=.*|host=$server_socket|" -e "s/^port=.*/port=$server_port/" -e "s/^user=.*/user=$2/" \
    -e "s/^\[.*\]$/[$4]/" "$work/run/service" > "$1/pg_service.conf"
  awk -F : -v OFS=: -v host="$server_socket" -v port="$server_port" -v user="$2" -v password="$3" \
    '{ $1 = host; $2 = port; $4 = user; print $1, $2, $3, $4, password }' "$work/run/pgpass" > "$1/pgpass"
  chmod 600 "$1/pgpass"
}

# The listing hosts: the block split at its "# on HOST" lines, one script a host.
mkdir "$work/hosts"
awk -v dir="$work/hosts" '
  /^# on [^ ]+$/ { host = $3; print host > (dir "/names"); next }
  host == "" && NF { print "before the first # on HOST line: " $0; exit 1 }
  host != "" { print > (dir "/" host ".sh") }
' "$work/run/hosts" || fail 'the listing hosts block has commands of no host'
hosts=$(cat "$work/hosts/names" 2> /dev/null)
[ "$(printf '%s\n' "$hosts" | grep -c .)" -ge 2 ] || fail "the listing hosts block names the hosts '$hosts'"

# The stand-in share client, and each host's shares: four shares of its own, each listed
# whole (so that each command of the chapter, the report too, ends with status 0).
mkdir "$work/bin"
printf '#!/bin/sh\nexec sh "%s/../recipes/stand-in-client" "%s" "$1"\n' "$here" "$fixtures" > "$work/bin/list-share"
chmod +x "$work/bin/list-share"
PATH=$work/bin:$PATH
export PATH
: > "$work/expected.shares"
for host in $hosts; do
  files_of "$work/hosts/$host" "$loader" "$loader_password" "$service"
  list=$(tr '\n' ' ' < "$work/hosts/$host.sh" | sed -n 's/.*--shares-from \([^ ]*\).*/\1/p')
  [ -n "$list" ] || { fail "$host: no --shares-from FILE"; continue; }
  printf '\\\\%s-fs1\\projects\n\\\\%s-fs2\\projects\n\\\\%s-fs3\\projects\n\\\\%s-fs4\\projects\n' \
    "$host" "$host" "$host" "$host" | tee "$work/hosts/$host/$list" >> "$work/expected.shares"
done

# A share's rows as unclist-inventory files its capture by itself, the reference.
psql -X -q -h "$server_socket" -U unclist -d postgres -c 'CREATE DATABASE reference' > /dev/null
unclist-inventory --postgres "host=$server_socket user=unclist dbname=reference" '\\ref\projects' \
  < "$fixtures/projects.client" 2> /dev/null
projects=$(psql -X -A -t -q -h "$server_socket" -U unclist -d reference -c 'SELECT count(*) FROM entries')
[ "$projects" -gt 0 ] || fail "the reference rows: $projects"

# Every host's commands at once, each in its own directory with its own service and
# password files.
started=''
for host in $hosts; do
  start_grouped "$work/hosts/$host" env PGSERVICEFILE="$work/hosts/$host/pg_service.conf" \
    PGPASSFILE="$work/hosts/$host/pgpass" sh -e "$work/hosts/$host.sh" > "$work/hosts/$host/stdout" \
    2> "$work/hosts/$host/stderr"
  started="$started $host:$pid"
done
for run in $started; do
  host=${run%%:*}
  wait "${run#*:}"
  status=$?
  [ "$status" -eq 0 ] || fail "$host: exit status $status"
  if grep -q -v -e '^unclist-shares: \\\\[^:]*: .*: complete$' -e '^unclist-shares: total: ' \
    "$work/hosts/$host/stderr"; then
    fail "$host: said more than the shares' outcomes"
    cat "$work/hosts/$host/stderr"
  fi
  grep -q 'not filed' "$work/hosts/$host/stderr" && fail "$host: a share not filed"
  # Its summary and its records written.
  words=$(tr '\n' ' ' < "$work/hosts/$host.sh")
  for file in "$(printf '%s\n' "$words" | sed -n 's/.*--summary \([^ ]*\).*/\1/p')" \
    "$(printf '%s\n' "$words" | awk '{ print $NF }')"; do
    if [ -z "$file" ] || [ ! -s "$work/hosts/$host/$file" ]; then
      fail "$host: no summary or records ($file)"
    fi
  done
done

# Every share of every host filed, with the rows of its capture, and one listing.
sed "s/\$/|$projects|1/" "$work/expected.shares" | LC_ALL=C sort > "$work/expected.filed"
server_sql -F '|' -c "SELECT share, count(*), (SELECT count(*) FROM listings l
  WHERE l.share = e.share) FROM entries e GROUP BY share ORDER BY share" > "$work/filed"
same_file 'every share of every host filed' "$work/expected.filed" "$work/filed"
# The reader's query of stale shares compares loaded_utc, as text, with a time of the form
# YYYY-MM-DDTHH:MM:SSZ: each load's time is of that form, and of the last hour.
server_sql -c "SELECT loaded_utc FROM listings WHERE loaded_utc !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\$'
  OR loaded_utc < to_char(now() AT TIME ZONE 'UTC' - interval '1 hour', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')" \
  > "$work/stderr"
[ ! -s "$work/stderr" ] || fail "a load's time is not of the form the stale shares' query compares: $(cat "$work/stderr")"

# A password file that others can read is ignored, as the chapter says (chmod 600): the
# load is refused for want of the password, and the share's rows are as they were.
first=$(printf '%s\n' "$hosts" | head -n 1)
chmod 644 "$work/hosts/$first/pgpass"
PGSERVICEFILE=$work/hosts/$first/pg_service.conf PGPASSFILE=$work/hosts/$first/pgpass \
  unclist-inventory --postgres "service=$service" '\\readable\projects' < "$fixtures/projects.client" \
  2> "$work/stderr"
status=$?
[ "$status" -eq 2 ] || fail "a password file others can read: exit status $status"
grep -q 'password' "$work/stderr" || fail "a password file others can read: $(cat "$work/stderr")"
chmod 600 "$work/hosts/$first/pgpass"

# The reader's session: the report's commands in turn, with the reader's service and
# password file, without a terminal; each must succeed and say nothing of an error.
files_of "$work/reader" "$reader" "$reader_password" "$service-read"
{ printf 'set -e\nreader_service=%s-read\n' "$service" && cat "$work/run/reader"; } > "$work/run/reader.sh"
(cd "$work/reader" && PGSERVICEFILE=$work/reader/pg_service.conf PGPASSFILE=$work/reader/pgpass \
  PSQLRC=$work/psqlrc setsid -w sh "$work/run/reader.sh" < /dev/null > stdout 2> stderr)
status=$?
if [ "$status" -ne 0 ] || grep -q -i -e error -e warning -e fatal "$work/reader/stderr"; then
  fail "the reader's commands: exit status $status"
  cat "$work/reader/stderr"
fi
# What the reader's psql queries print names the shares filed (the views are not empty).
if grep -q '^psql ' "$work/run/reader" && ! grep -q 'fs1\\projects' "$work/reader/stdout"; then
  fail "the reader's queries name no share: $(head "$work/reader/stdout")"
fi
# Each file a command of the reader writes (-o FILE) is there.
for file in $(tr '\n' ' ' < "$work/run/reader" | grep -o -e ' -o [^ ]*' | sed 's/ -o //'); do
  [ -s "$work/reader/$file" ] || fail "the reader's commands: no $file"
done

# The reader cannot write: each statement refused, with what it lacks.
while IFS='|' read -r statement said; do
  PGSERVICEFILE=$work/reader/pg_service.conf PGPASSFILE=$work/reader/pgpass \
    psql -X -q "service=$service-read" -c "$statement" < /dev/null > /dev/null 2> "$work/stderr" &&
    fail "the reader may: $statement"
  grep -q -F -e "$said" "$work/stderr" || fail "the reader, $statement: $(cat "$work/stderr")"
done << 'CASES'
INSERT INTO entries (share, path) VALUES ('\\x\y', '\z')|permission denied for table entries
DELETE FROM listings|permission denied for table listings
CREATE TABLE notes (line text)|permission denied for schema public
CASES
server_sql -c "SELECT count(*) FROM entries WHERE share = '\\\\x\\y'" | grep -q -x 0 ||
  fail 'a row of the reader is in entries'
finish
