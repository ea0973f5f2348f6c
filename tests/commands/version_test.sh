# --version of every companion command: "NAME (unclist) VERSION", then the words of the
# commit the build was made from, the same in every program, status 0, nothing on
# standard error. And those words as cmake/SourceCommit.cmake finds them: a commit, the
# same commit "modified" when a tracked file differs from it (and not for a file git does
# not track), and an unknown commit outside a checkout or in a tree inside another one.
# shellcheck shell=sh source=tests/lib.sh
. "$(dirname -- "$0")/../lib.sh"

: "${UNCLIST_PROGRAMS:?the programs of the build}" "${UNCLIST_VERSION:?the version of the project}"
: "${UNCLIST_SOURCE_COMMIT_FILE:?the words of the commit of the build}" "${SOURCE_COMMIT_SCRIPT:?}"
: "${CMAKE_COMMAND:=cmake}"

# commit_words_form WHAT WORDS: WORDS is one of the three forms.
commit_words_form() {
  case $2 in
    "built from an unknown commit") ;;
    "built from commit "*)
      hash=${2#built from commit }
      hash=${hash%, modified}
      printf '%s\n' "$hash" | grep -qx '[0-9a-f]\{40\}' || fail "$1: not a commit: $2"
      ;;
    *) fail "$1: not the words of a commit: $2" ;;
  esac
}

words=$(cat "$UNCLIST_SOURCE_COMMIT_FILE")
commit_words_form "the build's words" "$words"
for program in $UNCLIST_PROGRAMS; do
  # unclist takes no arguments: it has no --version.
  [ "$program" != unclist ] || continue
  printf '%s (unclist) %s\n%s\n' "$program" "$UNCLIST_VERSION" "$words" > "$work/expected"
  "$program" --version > "$work/out" 2> "$work/err"
  status=$?
  [ "$status" -eq 0 ] || fail "$program --version: exit status $status"
  [ ! -s "$work/err" ] || fail "$program --version: said $(cat "$work/err")"
  same_file "$program --version" "$work/expected" "$work/out"
done

# found DIR: the words the script writes for a source tree DIR.
found() {
  rm -f "$work/words.h" "$work/words.h.txt"
  "$CMAKE_COMMAND" "-DSOURCE_DIR=$1" "-DOUTPUT=$work/words.h" -P "$SOURCE_COMMIT_SCRIPT" ||
    fail "SourceCommit.cmake on $1: exit status $?"
  cat "$work/words.h.txt"
}
mkdir "$work/plain"
if command -v git > /dev/null 2>&1; then
  tree=$work/tree
  mkdir -p "$tree/sub"
  echo one > "$tree/sub/file"
  if ! { git init -q "$tree" && git -C "$tree" add sub/file &&
         git -C "$tree" -c user.name=test -c user.email=test@localhost commit -q -m one; }; then
    fail 'a scratch repository could not be made'
  fi
  head=$(git -C "$tree" rev-parse HEAD)
  # case WHAT EXPECTED DIR: what the script finds for DIR.
  while IFS='|' read -r what expected dir; do
    [ -n "$what" ] || continue
    [ "$what" != 'a tracked file changed' ] || echo two > "$tree/sub/file"
    [ "$what" != 'a file git does not track' ] || echo new > "$tree/untracked"
    got=$(found "$dir")
    [ "$got" = "$expected" ] || fail "$what: '$got', not '$expected'"
    commit_words_form "$what" "$got"
  done << CASES
the commit's own tree|built from commit $head|$tree
a file git does not track|built from commit $head|$tree
a tracked file changed|built from commit $head, modified|$tree
a tree inside another checkout|built from an unknown commit|$tree/sub
no checkout|built from an unknown commit|$work/plain
CASES
else
  echo 'git is not installed: the words of a checkout are not tried'
fi
finish
