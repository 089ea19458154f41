#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Corvane needs.
# Works as root and, for other users, through sudo. Installs nothing that is already there.
# Packages named on the command line are installed too (scripts/fuzz.sh asks for clang).
set -euo pipefail

# libcurl comes in its GnuTLS flavour: libraptor2-dev depends on that one, and the two -dev
# flavours exclude each other.
PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-qpa-plugins qt6-translations-l10n libxcb1-dev
  libexpat1-dev libicu-dev libcurl4-gnutls-dev libgnutls28-dev libraptor2-dev ca-certificates
  libsecret-1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-cjk fonts-noto-color-emoji locales libc-l10n tzdata
  python3 python3-pyftpdlib python3-openssl openssl openssh-server openssh-client passwd
  libxml2-utils raptor2-utils curl
  python3-feedparser bsdextrautils nlohmann-json3-dev
  xvfb xauth x11-utils imagemagick xdotool
  desktop-file-utils
  clang-format
  scdoc dpkg-dev file lintian appstream zsh man-db
  gnome-keyring dbus-daemon libsecret-tools gdb clang-tidy
)
PACKAGES+=("$@")

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
else
  SUDO=(sudo)
fi

installed_version() { # package: its version when installed, else nothing
  dpkg-query -W -f='${Status} ${Version}\n' "$1" 2>/dev/null |
    awk '$1 == "install" && $2 == "ok" && $3 == "installed" { print $4 }'
}

missing=()
for p in "${PACKAGES[@]}"; do
  if [ -z "$(installed_version "$p")" ]; then
    missing+=("$p")
  fi
done

# libcurl 8.14 (8.9 at least): Debian 12's 7.88 sends the feed in the clear on an active FTPS data
# connection and may lose its end under TLS 1.3 (see platform/SecureUpload.cpp). On Debian 12 it
# comes from the bookworm-backports suite, added from the mirror that the system's own sources
# name for bookworm and pinned so that only the packages built from curl's source are taken from
# it, and the HTTP/3 libraries (nghttp3, ngtcp2) that it is built with: their new versions carry
# new library names, beside bookworm's. The program itself still runs with an older libcurl, with
# FTPS capped.
CURL_WANTED=8.14
CURL_PACKAGES=(curl libcurl3-gnutls libcurl4-gnutls-dev)
BACKPORTS_SOURCES=/etc/apt/sources.list.d/corvane-bookworm-backports.sources
BACKPORTS_PIN=/etc/apt/preferences.d/corvane-curl-backports

# Whether any of the curl packages is missing or older than wanted.
curl_outdated() {
  local p v
  for p in "${CURL_PACKAGES[@]}"; do
    v=$(installed_version "$p")
    if [ -z "$v" ] || dpkg --compare-versions "$v" lt "$CURL_WANTED"; then
      return 0
    fi
  done
  return 1
}

# Prints the apt sources (deb822 and one-line) as one deb822 stanza per entry, with the fields
# that matter here: Types, URIs, Suites, Signed-By (continuation lines kept) and Enabled.
apt_entries() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    [ "$f" = "$BACKPORTS_SOURCES" ] && continue
    awk '
      /^#/ { next }
      /^[ \t]*$/ { if (n) print ""; n = 0; field = ""; next }
      /^[ \t]/ { if (field == "Signed-By") { print; } next }
      {
        field = $0; sub(/:.*/, "", field)
        if (field ~ /^(Types|URIs|Suites|Signed-By|Enabled)$/) { print; n = 1 } else field = ""
      }
      END { if (n) print "" }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '
      { sub(/#.*/, ""); sub(/^[ \t]+/, "") }
      $1 == "deb" {
        line = $0; signed = ""
        if (match(line, /\[[^]]*\]/)) {
          options = substr(line, RSTART + 1, RLENGTH - 2)
          line = substr(line, 1, RSTART - 1) substr(line, RSTART + RLENGTH)
          n = split(options, o, /[ \t]+/)
          for (i = 1; i <= n; i++) if (o[i] ~ /^signed-by=/) signed = substr(o[i], 11)
        }
        split(line, w, /[ \t]+/)
        print "Types: deb"; print "URIs: " w[2]; print "Suites: " w[3]
        if (signed != "") print "Signed-By: " signed
        print ""
      }' "$f"
  done
}

# The stanza of the first enabled "deb" entry whose suites include the one given.
entry_with_suite() {
  apt_entries | awk -v suite="$1" '
    function flush() {
      if (ok && deb && enabled) { printf "%s", text; found = 1; exit }
      text = ""; ok = 0; deb = 0; enabled = 1
    }
    BEGIN { enabled = 1 }
    /^$/ { flush(); next }
    { text = text $0 "\n" }
    /^Types:/ { if ((" " substr($0, 7) " ") ~ /[ \t]deb[ \t]/) deb = 1 }
    /^Enabled:/ { if ($2 ~ /^(no|false|0)$/) enabled = 0 }
    /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) ok = 1 }
    END { if (!found) flush() }'
}

# Writes file (through sudo where needed) only when its contents differ.
put_file() { # file contents
  if [ "$(cat "$1" 2>/dev/null)" != "$2" ]; then
    echo "Writing $1"
    printf '%s\n' "$2" | "${SUDO[@]}" tee "$1" >/dev/null
  fi
}

codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
if [ "$codename" = bookworm ] && curl_outdated; then
  pin="# Corvane needs libcurl $CURL_WANTED: the packages built from curl's source, and the HTTP/3
# libraries it is built with, come from bookworm-backports (scripts/install-deps.sh wrote this).
Package: src:curl src:nghttp3 src:ngtcp2
Pin: release n=bookworm-backports
Pin-Priority: 500"
  if [ -n "$(entry_with_suite bookworm-backports)" ]; then
    # The system has the suite already, by its owner's choice: only the curl packages are pinned.
    :
  else
    base=$(entry_with_suite bookworm)
    uris=$(printf '%s\n' "$base" | awk '/^URIs:/ { $1 = ""; sub(/^ /, ""); print; exit }')
    if [ -z "$uris" ]; then
      echo "No apt source carries bookworm: cannot add bookworm-backports for libcurl $CURL_WANTED" >&2
      exit 1
    fi
    signed=$(printf '%s\n' "$base" | awk '
      /^Signed-By:/ { on = 1; print; next }
      /^[ \t]/ { if (on) print; next }
      { on = 0 }')
    put_file "$BACKPORTS_SOURCES" "# Added by Corvane's scripts/install-deps.sh for libcurl $CURL_WANTED, from the
# entry of the system's sources that carries bookworm; see $BACKPORTS_PIN.
Types: deb
URIs: $uris
Suites: bookworm-backports
Components: main${signed:+
$signed}"
    # Added for curl alone: nothing else is ever taken from it.
    pin="$pin

Package: *
Pin: release n=bookworm-backports
Pin-Priority: -1"
  fi
  put_file "$BACKPORTS_PIN" "$pin"
fi
if [ "$codename" = bookworm ] && curl_outdated; then
  # Installed ones too, so that they are upgraded; libcurl3-gnutls follows its -dev package.
  for p in curl libcurl4-gnutls-dev; do
    [[ " ${missing[*]} " == *" $p "* ]] || missing+=("$p")
  done
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
if [ "$codename" = bookworm ] && curl_outdated; then
  echo "libcurl is still older than $CURL_WANTED after the installation: see $BACKPORTS_PIN" >&2
  exit 1
fi

# The Japanese desktop the program is made for: the tests run parts of it under ja_JP.UTF-8.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  echo "Generating the locale ja_JP.UTF-8"
  "${SUDO[@]}" sed -i 's/^# *ja_JP.UTF-8 UTF-8/ja_JP.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen ||
    echo 'ja_JP.UTF-8 UTF-8' | "${SUDO[@]}" tee -a /etc/locale.gen >/dev/null
  "${SUDO[@]}" locale-gen
fi
