#!/usr/bin/env bash
# Installs what the build and the tests need (Debian packages); safe to run again.
set -euo pipefail

pkgs=(cmake ninja-build g++ ccache lld pkg-config libgtest-dev libgmock-dev libbenchmark-dev locales
      libdbd-xbase-perl python3-dbf lua5.4 liblua5.4-dev libsqlite3-dev libffi-dev
      qt6-base-dev fonts-arphic-uming poppler-utils fonts-dejavu-core libdbus-1-dev dbus xvfb openbox xdotool
      clang libclang-rt-14-dev libjpeg-dev python3-pil qt6-multimedia-dev gstreamer1.0-plugins-good x11-utils
      zbar-tools qt6-charts-dev libcurl4-openssl-dev xclip unrtf libx11-dev qt6-translations-l10n)

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# Number texts must not follow the locale: the tests run one under a decimal-comma locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
