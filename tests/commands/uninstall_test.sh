# The uninstall that the README and the user guide show, run on an install into a prefix
# that already holds files of other programs: it removes every file the install wrote and
# the two directories of its own, and nothing else, even when another install (as cpack
# makes one) has rewritten the build directory's install_manifest.txt since; the same
# under DESTDIR.
# shellcheck shell=sh source=tests/lib.sh
. "$(dirname -- "$0")/../lib.sh"

: "${UNCLIST_BUILD_DIR:?the build directory}" "${CMAKE_COMMAND:=cmake}"

# uninstall PREFIX: the documented uninstall, run in PREFIX.
uninstall() {
  (cd "$1" && xargs -d '\n' rm -f -- < share/doc/unclist/install_manifest.txt &&
    rmdir share/doc/unclist/examples share/doc/unclist)
}

# tree DIR: every name under DIR, directories with a slash, sorted.
tree() {
  (cd "$1" && find . -mindepth 1 \( -type d -printf '%P/\n' \) -o \( ! -type d -printf '%P\n' \)) |
    LC_ALL=C sort
}

# Another program's files where this install puts its own.
others() {
  mkdir -p "$1/bin" "$1/share/man/man1" "$1/share/doc/other"
  echo other > "$1/bin/other"
  echo other > "$1/share/man/man1/other.1.gz"
  echo other > "$1/share/doc/other/README"
}

# Each case, WHAT|KIND (prefix: --prefix alone; destdir: DESTDIR and --prefix /usr/local):
# installs beside others' files, then once more elsewhere, then uninstalls the first.
while IFS='|' read -r what kind; do
  [ -n "$what" ] || continue
  rm -rf "$work/case"
  mkdir "$work/case"
  if [ "$kind" = prefix ]; then
    on_disk=$work/case/prefix
    others "$on_disk"
    tree "$on_disk" > "$work/before"
    "$CMAKE_COMMAND" --install "$UNCLIST_BUILD_DIR" --prefix "$on_disk" > "$work/install.log" ||
      fail "$what: the install failed"
  else
    on_disk=$work/case/stage/usr/local
    others "$on_disk"
    tree "$on_disk" > "$work/before"
    DESTDIR=$work/case/stage "$CMAKE_COMMAND" --install "$UNCLIST_BUILD_DIR" --prefix /usr/local \
      > "$work/install.log" || fail "$what: the install failed"
  fi
  [ -x "$on_disk/bin/unclist-compare" ] || fail "$what: no bin/unclist-compare installed"
  # A second install, which rewrites the build directory's install_manifest.txt.
  "$CMAKE_COMMAND" --install "$UNCLIST_BUILD_DIR" --prefix "$work/case/second" > /dev/null ||
    fail "$what: the second install failed"
  tree "$work/case/second" > "$work/second.before"
  uninstall "$on_disk" || fail "$what: the uninstall failed"
  tree "$on_disk" > "$work/after"
  same_file "$what: what the prefix holds after the uninstall" "$work/before" "$work/after"
  tree "$work/case/second" > "$work/second.after"
  same_file "$what: the second install after the uninstall" "$work/second.before" "$work/second.after"
done << CASES
an install into a prefix|prefix
an install under DESTDIR|destdir
CASES
finish
