#!/usr/bin/env bash
# Installs everything Tolvane needs to build, run and test on Debian 12.
# Safe to run again: apt and npm skip what is already there.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

apt_packages=(
  # build
  build-essential cmake ninja-build ccache pkg-config git lld
  # libraries
  libsqlite3-dev nlohmann-json3-dev libfmt-dev libicu-dev libpcre2-dev
  libyaml-dev libcpp-httplib-dev libbrotli-dev libglib2.0-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev
  zlib1g-dev libminizip-dev libzip-dev libplist-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libsoxr-dev libflac-dev libmp3lame0 libmp3lame-dev
  libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc
  # tests
  libgtest-dev libgmock-dev libbenchmark-dev sqlite3 python3 curl
  libebur128-dev ffmpeg sox flac lua5.4 python3-mutagen libxml2-utils
  chromium xvfb xauth openbox xdotool x11-utils imagemagick iproute2
  # the formatter and the linter (scripts/format.sh, scripts/tidy.sh)
  clang-format-14 clang-tidy-14
)

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "tolvane setup: installing ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Front-end packages, pinned by the committed lock file.
if [ -f "$here/web/package-lock.json" ]; then
  stamp="$here/web/node_modules/.tolvane-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$here/web/package-lock.json" "$stamp"; then
    (cd "$here/web" && npm ci --no-audit --no-fund)
    cp "$here/web/package-lock.json" "$stamp"
  fi
fi
