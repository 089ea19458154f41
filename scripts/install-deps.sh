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
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-cjk fonts-noto-color-emoji locales libc-l10n tzdata
  python3 python3-pyftpdlib python3-openssl openssl openssh-server openssh-client passwd
  libxml2-utils raptor2-utils curl
  python3-feedparser bsdextrautils
  xvfb xauth x11-utils imagemagick xdotool
  desktop-file-utils
  clang-format
)
PACKAGES+=("$@")

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
else
  SUDO=(sudo)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The Japanese desktop the program is made for: the tests run parts of it under ja_JP.UTF-8.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  echo "Generating the locale ja_JP.UTF-8"
  "${SUDO[@]}" sed -i 's/^# *ja_JP.UTF-8 UTF-8/ja_JP.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen ||
    echo 'ja_JP.UTF-8 UTF-8' | "${SUDO[@]}" tee -a /etc/locale.gen >/dev/null
  "${SUDO[@]}" locale-gen
fi
