#!/usr/bin/env bash
# The Debian package as a user gets it: made by CPack from the build, checked by lintian, unpacked
# into a temporary root and run from there: --version, the command line on a data folder, the
# move of an old install's data folder, the man page against --help, the bash and zsh
# completion, the AppStream metadata and the desktop entry, and the window under Xvfb.
# Usage: package_test.sh <build-dir>
set -euo pipefail
BUILD=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE=$(cd "$HERE/../.." && pwd)
source "$SOURCE/scripts/xdrive.sh"
make_work_folder

VERSION=$(sed -n 's/^## \[\([0-9.]*\)\].*/\1/p' "$SOURCE/CHANGELOG.md" | head -1)

# --- the package ---
cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1 ||
  { cat "$WORK/cpack.log"; fail "cpack failed"; }
DEB=$(ls "$WORK"/pkg/corvane_*.deb)
[ "$(basename "$DEB")" = "corvane_${VERSION}_$(dpkg --print-architecture).deb" ] ||
  fail "unexpected package name $(basename "$DEB")"
[ "$(dpkg-deb -f "$DEB" Version)" = "$VERSION" ] || fail "the package's version is not $VERSION"
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
for lib in libc6 libqt6widgets6 libsecret-1-0 libcurl3-gnutls libqt6svg6; do
  [[ $DEPENDS == *"$lib"* ]] || fail "Depends lacks $lib: $DEPENDS"
done
if ! lintian --fail-on error --display-level '>=warning' "$DEB" >"$WORK/lintian.log" 2>&1; then
  cat "$WORK/lintian.log"
  fail "lintian reports errors"
fi
cat "$WORK/lintian.log"

ROOT=$WORK/root
dpkg-deb -x "$DEB" "$ROOT"
CORVANE=$ROOT/usr/bin/corvane
for f in usr/bin/corvane usr/libexec/corvane/corvane-window usr/share/man/man1/corvane.1.gz usr/share/bash-completion/completions/corvane \
  usr/share/zsh/vendor-completions/_corvane usr/share/metainfo/org.corvane.Corvane.metainfo.xml \
  usr/share/applications/org.corvane.Corvane.desktop usr/share/icons/hicolor/scalable/apps/corvane.svg \
  usr/share/doc/corvane/changelog.gz usr/share/doc/corvane/copyright; do
  [ -f "$ROOT/$f" ] || fail "the package lacks /$f"
done
grep -q "^Exec=\"/usr/bin/corvane\"$" "$ROOT/usr/share/applications/org.corvane.Corvane.desktop" ||
  fail "the desktop entry does not start /usr/bin/corvane"
desktop-file-validate "$ROOT/usr/share/applications/org.corvane.Corvane.desktop"
appstreamcli validate --no-net "$ROOT/usr/share/metainfo/org.corvane.Corvane.metainfo.xml" ||
  fail "appstreamcli validate reports errors"
grep -q "<release version=\"$VERSION\"" "$ROOT/usr/share/metainfo/org.corvane.Corvane.metainfo.xml" ||
  fail "the metadata's releases lack $VERSION"
zcat "$ROOT/usr/share/doc/corvane/changelog.gz" | head -1 | grep -q "^corvane ($VERSION) " ||
  fail "the changelog does not start with $VERSION"

# --- the program from the package ---
[ "$("$CORVANE" --version | head -1)" = "corvane $VERSION" ] || fail "--version is not $VERSION"
"$CORVANE" --version | grep -q "^libcurl " || fail "--version does not name libcurl"
mkdir -p "$WORK/named"
cp "$HERE/fixtures/rss.xml" "$WORK/named/rss.xml"
"$CORVANE" --data-folder "$WORK/named" list >"$WORK/list.txt"
grep -q $'^1\tBlog\t2\t' "$WORK/list.txt" || fail "list does not show the project: $(cat "$WORK/list.txt")"

# An old install's data folder is moved to the desktop's data folder once, with a message.
OLD=$HOME/.local/opt/corvane/user/$(id -un)
mkdir -p "$OLD"
cp "$HERE/fixtures/rss.xml" "$OLD/rss.xml"
"$CORVANE" list >"$WORK/moved.txt" 2>"$WORK/moved.err"
grep -q $'^1\tBlog\t' "$WORK/moved.txt" || fail "list after the move: $(cat "$WORK/moved.txt" "$WORK/moved.err")"
grep -q "移しました" "$WORK/moved.err" || fail "no message about the move: $(cat "$WORK/moved.err")"
cmp "$HERE/fixtures/rss.xml" "$DATA/rss.xml" || fail "the moved store differs"
[ ! -e "$OLD" ] || fail "the old data folder is still there"
"$CORVANE" list >/dev/null 2>"$WORK/again.err"
[ ! -s "$WORK/again.err" ] || fail "a second start speaks of the move again: $(cat "$WORK/again.err")"

# --- the man page: every command of --help, and every option of each command ---
MAN=$WORK/corvane.1
zcat "$ROOT/usr/share/man/man1/corvane.1.gz" >"$MAN"
MANWIDTH=100 man --warnings -l "$MAN" >"$WORK/man.txt" 2>"$WORK/man.err"
[ ! -s "$WORK/man.err" ] || fail "man reports: $(cat "$WORK/man.err")"
COMMANDS=$("$CORVANE" --help | sed -n '/^コマンド:/,/^$/p' | awk 'NF > 1 && /^  /{print $1}')
[ "$(echo "$COMMANDS" | wc -l)" -ge 6 ] || fail "--help lists too few commands: $COMMANDS"
for command in $COMMANDS; do
  grep -q "^\\\\fB$command\\\\fR" "$MAN" || fail "the man page does not describe $command"
  for option in $("$CORVANE" "$command" --help | grep -oE '^  (-[a-z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+'); do
    grep -q -- "\\\\fB$option\\\\fR" "$MAN" || fail "the man page lacks $option of $command"
  done
done
for word in CORVANE_PASSWORD XDG_DATA_HOME XDG_CONFIG_HOME XDG_RUNTIME_DIR settings.ini Corvane.lock "EXIT STATUS"; do
  grep -q -- "$word" "$WORK/man.txt" || fail "the man page does not mention $word"
done

# --- completion: bash as a person's interactive shell has it, zsh's function registered ---
export CORVANE_TEST_DATA=$WORK/named
complete_words() { # the words bash offers when the line's words are "$@", the last being completed
  bash --norc -i -c '
    source "$1"
    complete -p corvane | grep -q "_corvane corvane$" || { echo "not registered"; exit 1; }
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _corvane
    printf "%s\n" "${COMPREPLY[@]}"' bash "$ROOT/usr/share/bash-completion/completions/corvane" "$@" 2>/dev/null
}
expect_words() { # "word word ..." (as bash splits the line; the last one is completed) expected...
  local -a words
  read -ra words <<<"$1"
  [[ $1 == *" " ]] && words+=("")
  shift
  local got; got=$(complete_words "${words[@]}" | sort | tr '\n' ' ')
  local want; want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "completing '${words[*]}': got '$got', want '$want'"
}
PATH=$ROOT/usr/bin:$PATH
expect_words "corvane " list show new-project set items add-item edit-item remove-item export upload trust \
  import check version help
expect_words "corvane up" upload
expect_words "corvane --" --data-folder --help --version --quiet --verbose
expect_words "corvane upload --" --verbose --timeout --password-stdin --trust --data-folder --help
expect_words "corvane trust --data-folder $WORK/named B" Blog 'Blog\ News'
expect_words "corvane --data-folder $WORK/named export " Blog 'Blog\ News'
expect_words "corvane --data-folder=$WORK/named check 'Blog" Blog 'Blog\ News'
complete_words corvane --data-folder "$WORK/named" check 'Blog\ N' | grep -qx 'Blog\\ News' ||
  fail "completing an escaped blank: $(complete_words corvane --data-folder "$WORK/named" check 'Blog\ N')"
expect_words "corvane help a" add-item
zsh -f -c "fpath=($ROOT/usr/share/zsh/vendor-completions \$fpath); autoload -Uz compinit; compinit -u -d $WORK/zcompdump;
  [[ \${_comps[corvane]} == _corvane ]]" || fail "zsh does not register _corvane for corvane"

# --- the window, from the package, under Xvfb ---
start_display
"$CORVANE" >"$WORK/window.log" 2>&1 &
APP=$!
PIDS+=($APP)
window '^Corvane$' >/dev/null || fail "the window did not show: $(cat "$WORK/window.log")"
kill "$APP"
echo "package: $(basename "$DEB") as expected"
