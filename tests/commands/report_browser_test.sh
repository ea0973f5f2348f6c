# unclist-report's page in a real browser: a headless Chromium, driven through its
# DevTools protocol by report-browser.mjs (Node.js), loads the report of the fixture
# estate and that of a share whose names are hostile (markup and script, quotes, &,
# control bytes, bytes that are not UTF-8, a character that turns the text round), and
# checks that nothing was requested or logged as an error, that nothing leads off the
# page, that no script ran and the page is whole, that each share's row holds its totals
# as SQL over the database gives them and each treemap rectangle's area is its bytes
# within 1 %, that it prints on A4 landscape, and that the names show as text. Each
# page's screenshot is kept in REPORT_ARTEFACTS (the test's build directory), a build
# artefact.
#
# The browser is UNCLIST_CHROMIUM, or chromium (or chromium-browser) on PATH; without it,
# or without node, the test is skipped.
# shellcheck shell=sh source=tests/lib.sh
# shellcheck disable=SC1003 # backslashes in single quotes are share roots.
. "$(dirname -- "$0")/../lib.sh"
for program in unclist-report unclist-inventory sqlite3 node; do
  command -v "$program" > /dev/null || { echo "SKIP: $program is not on PATH"; exit 77; }
done
chromium=${UNCLIST_CHROMIUM:-$(command -v chromium || command -v chromium-browser)}
[ -n "$chromium" ] || { echo "SKIP: no chromium on PATH (or UNCLIST_CHROMIUM)"; exit 77; }
artefacts=${REPORT_ARTEFACTS:-$work/artefacts}
mkdir -p "$artefacts" || exit 1
cd "$work" || exit 1

load() {
  sh "$here/report-inventory" "$@" 2> /dev/null
}

# expected DB [TEXT...]: the expectations of DB's page: every share's totals as SQL gives
# them, and the texts it must show.
expected() {
  expected_db=$1
  shift
  printf '{"shares": %s, "texts": [' "$(sqlite3 -json "$expected_db" 'SELECT share,
    subtree_bytes AS bytes, subtree_files AS files, subtree_directories AS directories
    FROM directories WHERE depth = 0')"
  expected_comma=''
  for text in "$@"; do
    printf '%s"%s"' "$expected_comma" "$text"
    expected_comma=', '
  done
  printf '], "rectangles": 6}\n'
}

# browse WHAT PAGE EXPECTED: the browser's checks of PAGE, its screenshot WHAT.png.
browse() {
  node "$here/report-browser.mjs" "$chromium" "$2" "$artefacts/$1.png" "$3" > browser.out 2>&1
  status=$?
  [ "$status" -eq 0 ] || fail "$1: the browser's checks failed (status $status)"
  cat browser.out
  [ -s "$artefacts/$1.png" ] || fail "$1: no screenshot"
}

# The fixture estate: two servers, three shares, ages from 2015 to 2026, a directory not
# listed, a long path, an empty directory, and a second load of a share.
load estate.db 2026-12-23T00:00:00Z < "$fixtures/report-media.listing"
load estate.db 2026-12-23T00:00:00Z < "$fixtures/report-archive.listing"
load estate.db 2026-12-23T00:00:00Z '\\fs01\projects' < "$fixtures/projects-denied.client"
load estate.db 2026-12-24T00:00:00Z < "$fixtures/report-media.listing"
unclist-report estate.db > estate.html 2> /dev/null
[ $? -eq 1 ] || fail 'estate: not status 1 (a share with gaps)'
expected estate.db 'NT_STATUS_ACCESS_DENIED' 'Growth' > estate.json
browse estate estate.html estate.json

# Hostile names, each a directory holding a file of its name, in a share whose name is
# markup too. In the listing: the entry lines of the share's root, then each directory's.
line() {
  printf '  %-48s%s %8s  %s\n' "$1" "$2" "$3" "$4"
}
names='<script>window.__pwned=1</script>
"quoted" & '"'single'"'
" onmouseover="window.__pwnedAttribute=1
tab'"$(printf '\001')"'ctl'"$(printf '\177')"'
bad'"$(printf '\377\376')"'utf8
<img src=x onerror=window.__pwned=2>
'"$(printf '\342\200\256')"'evil.exe
</title></svg><b>x'
{
  printf '%s\n' '\\fs09\hostile<i>'
  line . D 0 'Sun Dec 20 09:00:00 2026'
  line .. D 0 'Sun Dec 20 09:00:00 2026'
  printf '%s\n' "$names" | while IFS= read -r name; do
    line "$name" D 0 'Sun Dec 20 09:00:00 2026'
  done
  size=1000
  printf '%s\n' "$names" | while IFS= read -r name; do
    size=$((size + 1000))
    printf '\n\\%s\n' "$name"
    line . D 0 'Sun Dec 20 09:00:00 2026'
    line .. D 0 'Sun Dec 20 09:00:00 2026'
    line "$name.txt" A "$size" 'Wed Jan  1 00:00:00 2020'
  done
  printf '\n\t\t264212084 blocks of size 1024. 80964524 blocks available\n'
} > hostile.listing
load hostile.db 2026-12-23T00:00:00Z < hostile.listing
[ "$(sqlite3 hostile.db 'SELECT count(*) FROM directories')" -eq 9 ] ||
  fail "hostile: $(sqlite3 hostile.db 'SELECT count(*) FROM directories') directories filed, not 9"
unclist-report -o hostile.html hostile.db || fail 'hostile: not status 0'
# The names as the page shows them: markup as text, U+2401 and U+2421 for the control
# bytes, U+FFFD for each byte that is not UTF-8 and for the turn of direction.
expected hostile.db '<script>window.__pwned=1</script>' "\\\"quoted\\\" & 'single'" \
  '<img src=x onerror=window.__pwned=2>' '</title></svg><b>x' 'tab\u2401ctl\u2421' \
  'bad\ufffd\ufffdutf8' '\ufffdevil.exe' '\\\\fs09\\hostile<i>' > hostile.json
browse hostile hostile.html hostile.json

finish
