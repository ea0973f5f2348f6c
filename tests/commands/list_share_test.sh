# examples/list-share fails closed on its credentials file: a symbolic link (to a good
# file or to none), a name that begins with -, a file that its group or others can read
# or write, or one whose mode cannot be told is refused with its reason and status 2, and
# the client never starts; a file only its owner can read or write starts it. Each case
# under every shell, with the PATH a user has, with one that holds no find, and with one
# that holds neither find nor ls (where a mode cannot be told, so every file is refused).
# shellcheck shell=sh source=tests/lib.sh
# shellcheck disable=SC1003 # backslashes in single quotes are share roots.
. "$(dirname -- "$0")/../lib.sh"

commands=$(cd "$(dirname -- "$0")" && pwd)
recipes=$(cd "$commands/../recipes" && pwd)
examples=${PROJECT_EXAMPLES:-$commands/../../examples}

# The template with CLIENT set to the stand-in, as a user sets it to the client's command.
mkdir "$work/t"
sed "s|^CLIENT=.*|CLIENT='sh $recipes/stand-in-client $fixtures \"\$root\"'|" "$examples/list-share" \
  > "$work/t/list-share"
grep -q "^CLIENT='sh " "$work/t/list-share" || fail 'list-share: CLIENT not set'

# The PATHs: as it is; without find; without find and ls. Each of the last two holds
# only what the template and the stand-in run besides.
mkdir "$work/no-find" "$work/no-find-ls"
for tool in sh cat ls; do
  ln -s "$(command -v "$tool")" "$work/no-find/$tool"
  [ "$tool" = ls ] || ln -s "$(command -v "$tool")" "$work/no-find-ls/$tool"
done
command -v find > /dev/null || echo 'find is not installed: the PATH that holds it is the one without it'

# credentials KIND MODE: makes the credentials file of KIND in $work/t and sets given to
# the name list-share is given: file (a file of MODE), link (a link to such a file),
# dangling (a link to no file), dash (a file of MODE named -credentials), directory.
credentials() {
  rm -rf "$work/t/credentials" "$work/t/real" "$work/t/-credentials"
  given=credentials
  case $1 in
    file) printf 'username=u\npassword=p\n' > "$work/t/credentials" && chmod "$2" "$work/t/credentials" ;;
    link)
      printf 'username=u\npassword=p\n' > "$work/t/real" && chmod "$2" "$work/t/real"
      ln -s real "$work/t/credentials"
      ;;
    dangling) ln -s nowhere "$work/t/credentials" ;;
    dash)
      printf 'username=u\npassword=p\n' > "$work/t/-credentials" && chmod "$2" "$work/t/-credentials"
      given=-credentials
      ;;
    directory) mkdir "$work/t/credentials" ;;
  esac
}

# Each case: why; the kind and mode of the file; what list-share says (empty: it runs the
# client, whose output is the capture). Without ls the mode of a file cannot be told: it
# is refused as such.
while IFS=';' read -r why kind mode said; do
  for shell in $shells; do
    shell_path=$(command -v "$shell")
    for path in "$PATH" "$work/no-find" "$work/no-find-ls"; do
      case $path in
        "$work/no-find") where='no find on PATH' ;;
        "$work/no-find-ls") where='no find or ls on PATH' ;;
        *) where='find on PATH' ;;
      esac
      credentials "$kind" "$mode"
      (cd "$work/t" && PATH=$path LIST_SHARE_CREDENTIALS=$given "$shell_path" ./list-share '\\fs01\projects' \
        > out 2> err)
      status=$?
      expected=$said
      if [ "$kind" = file ] && [ "$path" = "$work/no-find-ls" ]; then
        expected="list-share: cannot tell who may read or write $given"
      fi
      name="$why ($shell, $where)"
      if [ -z "$expected" ]; then
        [ "$status" -eq 0 ] || fail "$name: exit status $status: $(cat "$work/t/err")"
        same_file "$name: the client's output" "$fixtures/projects.client" "$work/t/out"
        continue
      fi
      [ "$status" -eq 2 ] || fail "$name: exit status $status, not refused"
      [ -s "$work/t/out" ] && fail "$name: the client ran"
      grep -q -F -e "$expected" "$work/t/err" || fail "$name: said $(cat "$work/t/err"), not: $expected"
    done
  done
done <<'EOF'
a file only its owner can read and write;file;600;
a file only its owner can read;file;400;
a file its owner can also run;file;700;
a file its group can read;file;640;list-share: credentials can be read by others than its owner
a file others can read;file;604;list-share: credentials can be read by others than its owner
a file its group can write;file;620;list-share: credentials can be written by others than its owner
a file others can write;file;602;list-share: credentials can be written by others than its owner
a file everyone can read and write;file;666;list-share: credentials can be read by others than its owner
a link to a file only its owner can read;link;600;list-share: credentials is a symbolic link
a dangling link;dangling;;list-share: credentials is a symbolic link
a name that begins with -;dash;600;list-share: -credentials begins with -
a directory;directory;;list-share: no credentials file credentials
EOF

# A file of mode 600 whose access list lets another user read it: refused as one others
# can read, where the file system takes access lists.
credentials file 600
if setfacl -m u:nobody:r "$work/t/credentials" 2> /dev/null; then
  (cd "$work/t" && LIST_SHARE_CREDENTIALS=credentials sh ./list-share '\\fs01\projects' > out 2> err)
  status=$?
  [ "$status" -eq 2 ] || fail "an access list that lets another user read: exit status $status"
  grep -q -F 'list-share: credentials can be read by others than its owner' "$work/t/err" ||
    fail "an access list that lets another user read: said $(cat "$work/t/err")"
else
  echo 'SKIP: no access lists here (setfacl): a file an access list opens is not tried'
fi

finish
