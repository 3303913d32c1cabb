#!/usr/bin/env bash
# Installs every build and test dependency from Debian packages.
# Safe to run again: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache lld pkg-config git
  protobuf-compiler libprotobuf-dev
  libzmq3-dev cppzmq-dev
  libprotoc-dev
  python3-zmq python3-protobuf
  libpoco-dev
  libsqlite3-dev sqlite3
  libboost-dev libboost-thread-dev libboost-system-dev libboost-graph-dev
  libgoogle-perftools-dev
  libasound2-dev
  libavahi-client-dev libavahi-compat-libdnssd-dev
  avahi-daemon avahi-utils dbus iproute2
  libflatbuffers-dev flatbuffers-compiler
  juce-modules-source
  libusb-1.0-0-dev libblkid-dev
  dosfstools e2fsprogs util-linux
  libfftw3-dev
  sox socat alsa-utils
  libpng-dev pngcheck netcat-openbsd
  libfluidsynth-dev timgm6mb-soundfont
  libgtest-dev libgmock-dev libbenchmark-dev
  libfreetype-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
  libpng-dev libjpeg-dev zlib1g-dev fonts-roboto-unhinted
  xvfb xdotool
  libcurl4-openssl-dev libssl-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "All dependencies present."
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
