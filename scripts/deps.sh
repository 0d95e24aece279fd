#!/usr/bin/env bash
# deps.sh -- installs what building and testing need on a fresh Debian 12 machine.
# Installs only what is missing, so a prepared machine pays nothing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libssl-dev libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev
  gettext
  clang libclang-rt-14-dev
  openjdk-17-jdk-headless libderby-java libderbyclient-java
  util-linux locales
  systemd
  zlib1g-dev tzdata
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  if [ "$(id -u)" != 0 ]; then
    echo "deps.sh: missing packages (${missing[*]}); run as root to install them" >&2
    exit 1
  fi
  echo "deps.sh: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
