# unclist-space: the totals per share and directory, against sums by hand and by Perl's
# Math::BigInt, on the captures and on names and sizes that break naive sums; its order;
# --human against numfmt; every input error stops it with status 2 and nothing on
# standard output; a reader that goes away and the stop signals.
# shellcheck shell=sh source=tests/lib.sh
# shellcheck disable=SC1003 # backslashes in single quotes are share roots.
. "$(dirname -- "$0")/../lib.sh"

TMPDIR=$work/tmp
export TMPDIR
mkdir "$TMPDIR"

# space NAME EXPECTED-STATUS EXPECTED-OUT INPUT [ARG...]: unclist-space [ARG...] < INPUT
# exits EXPECTED-STATUS and writes exactly EXPECTED-OUT; standard error is left in
# $work/err; nothing stays in TMPDIR.
space() {
  space_name=$1 space_status=$2 space_out=$3 space_input=$4
  shift 4
  unclist-space "$@" < "$space_input" > "$work/out" 2> "$work/err"
  status=$?
  [ "$status" -eq "$space_status" ] || fail "$space_name: exit status $status"
  same_file "$space_name" "$space_out" "$work/out"
  [ -z "$(ls -A "$TMPDIR")" ] || fail "$space_name: left $(ls -A "$TMPDIR")"
}
: > "$work/nothing"

# One capture by hand, at every depth.
tab_lines() { tr '@' '\t'; }
tab_lines > "$work/expected.0" <<'EOF'
BYTES@FILES@PATH
6442452461@9@\\fs01\projects
EOF
tab_lines > "$work/expected.1" <<'EOF'
BYTES@FILES@PATH
6442452461@9@\\fs01\projects
6442450948@3@\\fs01\projects\Archive
1505@4@\\fs01\projects\Team Docs
EOF
tab_lines > "$work/expected.2" <<'EOF'
BYTES@FILES@PATH
6442452461@9@\\fs01\projects
6442450948@3@\\fs01\projects\Archive
1505@4@\\fs01\projects\Team Docs
5@2@\\fs01\projects\Team Docs\2026
2@1@\\fs01\projects\Archive\old stuff
EOF
space 'projects, depth 0' 0 "$work/expected.0" "$fixtures/projects.expected" 0
space 'projects, default depth' 0 "$work/expected.1" "$fixtures/projects.expected"
space 'projects, depth 1' 0 "$work/expected.1" "$fixtures/projects.expected" 1
space 'projects, depth 2' 0 "$work/expected.2" "$fixtures/projects.expected" 2
space 'projects, depth 3' 0 "$work/expected.2" "$fixtures/projects.expected" 3
space 'projects, depth 002' 0 "$work/expected.2" "$fixtures/projects.expected" 002
space 'projects, depth 99999999999999999999' 0 "$work/expected.2" \
  "$fixtures/projects.expected" 99999999999999999999
tab_lines > "$work/expected" <<'EOF'
BYTES@FILES@SIZE@PATH
6442452461@9@6.1G@\\fs01\projects
6442450948@3@6.1G@\\fs01\projects\Archive
1505@4@1.5K@\\fs01\projects\Team Docs
EOF
space 'projects, --human' 0 "$work/expected" "$fixtures/projects.expected" --human
space 'projects, 1 --human' 0 "$work/expected" "$fixtures/projects.expected" 1 --human
space 'projects, --human 1' 0 "$work/expected" "$fixtures/projects.expected" --human 1

# Names and sizes that break naive sums and sorts: tabs, bars, leading and trailing
# spaces, a byte 0x01, bytes of no encoding, case, a doubled backslash, equal totals,
# shares that differ only in case or by a trailing space, sizes with leading zeros and
# sums beyond 2^53 and 2^64.
awk 'BEGIN {
  for (i = 0; i < 3000; i++)
    printf "\\\\big\\sums\\d%d\\f%d|999999999999999\n", i % 3, i
  print "\\\\big\\sums\\e\\two53|9007199254740993"
  print "\\\\big\\sums\\e\\two64|18446744073709551615"
  print "\\\\big\\sums\\e\\x\\long|00000000000000000000000123456789012345678901234567890"
  print "\\\\s\\h\\a\tb\\f|7"
  print "\\\\s\\h\\a b\\f|7"
  print "\\\\s\\h\\a|b\\f|1|7"
  print "\\\\s\\h\\ lead\\f|7"
  print "\\\\s\\h\\trail \\f|7"
  print "\\\\s\\h\\trail\\f|7"
  print "\\\\s\\h\\x\001y\\f|7"
  print "\\\\s\\h\\x\\f|7"
  print "\\\\s\\h\\\377\\f|7"
  print "\\\\s\\h\\\303\251\\f|7"
  print "\\\\s\\h\\E\\f|0007"
  print "\\\\s\\h\\e\\f|7"
  print "\\\\s\\h\\\\twice\\f|7"
  print "\\\\s\\h\\file at the root|7"
  print "\\\\s\\h \\f|133"
  print "\\\\s\\H\\f|133"
  print "\\\\s\\h \\g|0"
}' > "$work/odd.records"

# The same sums and order in Perl with Math::BigInt: a share's total, then its
# directories, by bytes, most first, then by path in byte order; the shares so too.
cat > "$work/reference.pl" <<'EOF'
use strict;
use warnings;
use Math::BigInt;
my $depth = shift;
my (%bytes, %files, %share);
while (my $line = <STDIN>) {
  chomp $line;
  $line =~ /^(\\\\[^\\]+\\[^\\]+)(\\.*)\|(\d+)$/s or die "not a record: $line\n";
  my ($root, $rest, $size) = ($1, $2, Math::BigInt->new($3));
  my @dirs = split /\\/, $rest, -1;
  shift @dirs;
  pop @dirs;
  my @keys = ($root);
  my $path = $root;
  for my $dir (@dirs[0 .. ($depth < @dirs ? $depth : @dirs) - 1]) {
    $path .= "\\$dir";
    push @keys, $path;
  }
  for my $key (@keys) {
    $bytes{$key} = ($bytes{$key} // Math::BigInt->new(0)) + $size;
    $files{$key}++;
    $share{$key} = $root;
  }
}
my $order = sub { $bytes{$b} <=> $bytes{$a} or $a cmp $b };
print "BYTES\tFILES\tPATH\n";
for my $root (sort $order grep { $share{$_} eq $_ } keys %bytes) {
  print "$bytes{$root}\t$files{$root}\t$root\n";
  for my $dir (sort $order grep { $share{$_} eq $root && $_ ne $root } keys %bytes) {
    print "$bytes{$dir}\t$files{$dir}\t$dir\n";
  }
}
EOF
if perl -MMath::BigInt -e 1 2> /dev/null; then
  cat "$fixtures/two-shares.expected" "$fixtures/projects.expected" \
    "$fixtures/projects-denied.expected" > "$work/captures.records"
  for input in projects-denied.expected two-shares.expected captures.records odd.records; do
    case $input in
      *.expected) file=$fixtures/$input ;;
      *) file=$work/$input ;;
    esac
    for depth in 0 1 2 3; do
      perl "$work/reference.pl" "$depth" < "$file" > "$work/expected"
      space "$input, depth $depth, against Perl" 0 "$work/expected" "$file" "$depth"
    done
  done
else
  echo 'Perl with Math::BigInt is not here: the sums against it are not checked'
fi

# A walk through a tree up to 60 levels deep, against Perl: each record's directory the
# one before it with some levels taken off and others put on, names that are the start
# of another's ("a", "ab"), empty names (a doubled backslash), a file named as a
# directory beside it, a name ending in a backslash, shares that share a start.
awk 'BEGIN {
  srand(11)
  split("a b ab a_b", names, " ")
  names[5] = ""
  split("\\\\s\\h \\\\s\\hh \\\\t\\h", roots, " ")
  root = roots[1]
  levels = 0
  for (r = 0; r < 3000; r++) {
    if (rand() < 0.02) root = roots[1 + int(rand() * 3)]
    levels -= int(rand() * 4)
    if (levels < 0) levels = 0
    for (more = int(rand() * 4); more > 0 && levels < 60; more--) dir[++levels] = names[1 + int(rand() * 5)]
    path = root
    for (l = 1; l <= levels; l++) path = path "\\" dir[l]
    printf "%s\\%s|%d\n", path, names[1 + int(rand() * 5)], int(rand() * 1000)
  }
}' > "$work/walk.records"
if perl -MMath::BigInt -e 1 2> /dev/null; then
  for depth in 0 1 4 20 40 60 1000; do
    perl "$work/reference.pl" "$depth" < "$work/walk.records" > "$work/expected"
    space "a walk through a deep tree, depth $depth, against Perl" 0 "$work/expected" \
      "$work/walk.records" "$depth"
  done
fi

# A tree 6,000 levels deep, \\s\h\d\d...\d: files on the way down at every tenth level
# (and the first three), then on the way back up at every seventh, one at the share root.
# A directory holds every file at its level or below it, so its totals are the sums of
# the levels from its own down; equal bytes go by path, the shallower first.
awk -v levels=6000 -v records="$work/deep.records" 'BEGIN {
  root = "\\\\s\\h"
  path = root
  for (i = 1; i <= levels; i++) {
    path = path "\\d"
    if (i % 10 == 0 || i <= 3) { printf "%s\\f|%d\n", path, i > records; files[i]++; bytes[i] += i }
  }
  for (i = levels; i >= 1; i--)
    if (i % 7 == 0) { printf "%s\\g|1\n", substr(path, 1, length(root) + 2 * i) > records; files[i]++; bytes[i]++ }
  printf "%s\\top|5\n", root > records
  for (i = levels; i >= 1; i--) { below_files += files[i]; below_bytes += bytes[i]; total_files[i] = below_files; total_bytes[i] = below_bytes }
  printf "BYTES\tFILES\tPATH\n%.0f\t%d\t%s\n", below_bytes + 5, below_files + 1, root
  path = root
  for (i = 1; i <= levels; i++) { path = path "\\d"; printf "%.0f\t%d\t%s\n", total_bytes[i], total_files[i], path }
}' > "$work/deep.expected"
for depth in 0 1 2999 6000 6001 99999; do
  head -n "$((2 + (depth < 6000 ? depth : 6000)))" "$work/deep.expected" > "$work/expected"
  space "a tree 6000 levels deep, depth $depth" 0 "$work/expected" "$work/deep.records" "$depth"
done

# Sums at the edges, by hand: the sizes of the files of one directory and their total.
while IFS=';' read -r sizes total; do
  : > "$work/input"
  n=0
  for size in $sizes; do
    n=$((n + 1))
    printf '%s\n' "\\\\s\\h\\d\\f$n|$size" >> "$work/input"
  done
  printf 'BYTES\tFILES\tPATH\n%s\t%s\t%s\n%s\t%s\t%s\n' \
    "$total" "$n" '\\s\h' "$total" "$n" '\\s\h\d' > "$work/expected"
  space "the sum of $sizes" 0 "$work/expected" "$work/input"
done <<'EOF'
0;0
000 0000000000000000000000000;0
999999999999999 1;1000000000000000
999999999999999 999999999999999 999999999999999;2999999999999997
1000000000000000 999999999999999;1999999999999999
9007199254740992 1;9007199254740993
9007199254740993 9007199254740993;18014398509481986
4503599627370496 4503599627370496 1;9007199254740993
18446744073709551615 1;18446744073709551616
18446744073709551616 18446744073709551616;36893488147419103232
0000000000000000000001 01;2
99999999999999999999999999999999999999 1;100000000000000000000000000000000000000
EOF

# Sizes for people, as numfmt --to=iec writes them (du -h rounds the same way): every
# size at the edges of a unit and of a decimal, and a spread of others, up to 2^64 - 1.
awk 'BEGIN {
  srand(7)
  split("0 1 9 10 99 1023 1024 1025 1536 10239 10240 10241 102400 1047552 1048063 1048064 1048524 1048525 1048575 1048576 1073741823 1073741824 6442450944 1099511627776 1125899906842624 1152921504606846976 18446744073709551615", edge, " ")
  for (i in edge) print edge[i]
  for (p = 1; p <= 5; p++) {
    for (k = 1; k <= 40; k++) {
      printf "%.0f\n", int(rand() * 1024 ^ p * 1.5)
      printf "%.0f\n", int(1024 ^ p * (k / 4))
      printf "%.0f\n", int(1024 ^ p * (k / 4)) - 1
    }
  }
}' | sort -u > "$work/sizes"
if command -v numfmt > /dev/null; then
  while IFS= read -r size; do
    printf '%s\n' "\\\\s\\h\\f|$size" > "$work/input"
    printf 'BYTES\tFILES\tSIZE\tPATH\n%s\t1\t%s\t%s\n' "$size" "$(numfmt --to=iec "$size")" '\\s\h' \
      > "$work/expected"
    unclist-space --human < "$work/input" > "$work/out" 2>&1
    cmp -s "$work/expected" "$work/out" ||
      fail "$size for people: $(tail -n 1 "$work/out"), numfmt $(numfmt --to=iec "$size")"
  done < "$work/sizes"
else
  echo 'SKIP: no numfmt here: sizes for people not checked against it'
fi
# Past numfmt's exact reach, by hand.
while IFS=';' read -r size shown; do
  printf '%s\n' "\\\\s\\h\\f|$size" > "$work/input"
  printf 'BYTES\tFILES\tSIZE\tPATH\n%s\t1\t%s\t%s\n' "$size" "$shown" '\\s\h' > "$work/expected"
  space "$size for people" 0 "$work/expected" "$work/input" --human
done <<'EOF'
1180591620717411303424;1.0Z
1208925819614629174706176;1.0Y
1208925819614629174706177;1.1Y
1237940039285380274899124224;1024Y
EOF
# sort -h orders the column as the bytes.
awk 'BEGIN { for (i = 0; i < 300; i++) printf "\\\\s\\h\\d%d\\f|%.0f\n", i, int(2 ^ (i / 7)) }' > "$work/input"
unclist-space --human < "$work/input" | tail -n +3 | LC_ALL=C sort -t "$tab" -k 3,3hr > "$work/by-size"
awk -F "$tab" 'NR > 1 && $1 > last { bad = 1 } { last = $1 } END { exit bad }' "$work/by-size" ||
  fail 'sort -h of the SIZE column does not order the bytes'

# Input errors, as the second line: status 2, nothing on standard output, the line named.
printf 'BYTES\tFILES\tPATH\n' > "$work/header"
while IFS=';' read -r line said; do
  printf '%s\n%s\n' '\\s\h\f|1' "$line" > "$work/input"
  space "a line $line" 2 "$work/nothing" "$work/input"
  grep -q -F -x -e "unclist-space: line 2: $said" "$work/err" ||
    fail "a line $line: said $(cat "$work/err")"
done <<'EOF'
\\s\h\no bar;not a record: no bar followed by the digits of a size at its end
\\s\h\f|;not a record: no bar followed by the digits of a size at its end
\\s\h\f|1a;not a record: no bar followed by the digits of a size at its end
\\s\h\f|-1;not a record: no bar followed by the digits of a size at its end
\\s\h\f| 1;not a record: no bar followed by the digits of a size at its end
;not a record: no bar followed by the digits of a size at its end
Runtime error 101 at 0x00001389;not a record: no bar followed by the digits of a size at its end
\s\h\f|1;not a record of a share: it does not begin with \\server\share\
\\s\f|1;not a record of a share: it does not begin with \\server\share\
\\s|1;not a record of a share: it does not begin with \\server\share\
\\\h\f|1;not a record of a share: it does not begin with \\server\share\
\\s\\f|1;not a record of a share: it does not begin with \\server\share\
\f|1;not a record of a share: it does not begin with \\server\share\
EOF
printf '%s\r\n' '\\s\h\f|1' > "$work/input"
space 'a CR LF line end' 2 "$work/nothing" "$work/input"
space 'no records' 0 "$work/header" "$work/nothing"

# Usage errors, a directory for standard input, a standard output it cannot write.
for args in x -1 1.5 '1 2' '--humane' '--human --human 1 2' '-- -1' '-- --human'; do
  # shellcheck disable=SC2086 # split into the arguments on purpose.
  unclist-space $args < "$fixtures/projects.expected" > "$work/out" 2> "$work/err"
  status=$?
  [ "$status" -eq 2 ] || fail "arguments '$args': exit status $status"
  [ -s "$work/out" ] && fail "arguments '$args': wrote on standard output"
  grep -q "^unclist-space: Try 'unclist-space --help'" "$work/err" || fail "arguments '$args': no usage"
done
space 'standard input a directory' 2 "$work/nothing" /
if [ -w /dev/full ]; then
  unclist-space < "$fixtures/projects.expected" > /dev/full 2> "$work/err"
  status=$?
  [ "$status" -eq 2 ] || fail "standard output full: exit status $status"
  grep -q -x -F 'unclist-space: cannot write standard output: No space left on device' "$work/err" ||
    fail "standard output full: said $(cat "$work/err")"
  [ -z "$(ls -A "$TMPDIR")" ] || fail "standard output full: left $(ls -A "$TMPDIR")"
fi

# Standard output closed: said, status 2.
unclist-space < "$fixtures/projects.expected" >&- 2> "$work/err"
status=$?
[ "$status" -eq 2 ] || fail "standard output closed: exit status $status"
grep -q -x -F 'unclist-space: cannot write standard output: it is closed' "$work/err" ||
  fail "standard output closed: said $(cat "$work/err")"
# Standard input closed: said, status 2, no header (it is no input of no records); --help
# still answers.
unclist-space <&- > "$work/out" 2> "$work/err"
status=$?
[ "$status" -eq 2 ] || fail "standard input closed: exit status $status"
[ -s "$work/out" ] && fail "standard input closed: wrote $(cat "$work/out")"
grep -q -x -F 'unclist-space: cannot read standard input: it is closed' "$work/err" ||
  fail "standard input closed: said $(cat "$work/err")"
unclist-space --help <&- > "$work/out" 2> "$work/err" || fail 'standard input closed, --help: exit status'
grep -q '^usage: unclist-space' "$work/out" || fail 'standard input closed, --help: no usage'

# A reader of standard output that goes away: ended as by SIGPIPE, no message.
awk 'BEGIN { for (i = 0; i < 200000; i++) printf "\\\\s\\h\\d%d\\f|%d\n", i, i }' > "$work/many"
status=$( { unclist-space < "$work/many" 2> "$work/err"; echo $? > "$work/status"; } | head -n 20 > /dev/null
  cat "$work/status")
[ "$status" -eq 141 ] || fail "a reader that goes away: exit status $status"
[ ! -s "$work/err" ] || fail "a reader that goes away: said $(cat "$work/err")"

# The stop signals, to it alone and to its process group, while it waits for more
# records: it ends by that signal within a second.
mkfifo "$work/fifo"
exec 5<> "$work/fifo"
printf '%s\n' '\\s\h\f|1' >&5
for sig in INT TERM HUP QUIT; do
  for whom in leader group; do
    start_grouped . unclist-space <&5 > /dev/null 2>&1
    sleep 0.2
    stopped_within_a_second "$sig" "$whom"
  done
done
exec 5>&-

# --help and --version: on standard output, status 0.
unclist-space --help > "$work/out" || fail '--help: exit status'
grep -q '^usage: unclist-space' "$work/out" || fail '--help: no usage'
unclist-space --version > "$work/out" || fail '--version: exit status'
grep -q '^unclist-space (unclist) ' "$work/out" || fail '--version: no version'

finish
