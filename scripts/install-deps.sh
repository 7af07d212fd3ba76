#!/usr/bin/env bash
# Installs the Debian packages that the build, the app and the tests need.
# Only missing packages are installed, so a prepared machine pays nothing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev libsodium-dev openssl
  nlohmann-json3-dev libfmt-dev libspdlog-dev
  libicu-dev libplist-dev libfreetype-dev libstb-dev libnotify-dev libglib2.0-dev dbus-daemon
  libimgui-dev libglfw3-dev libgl-dev librsvg2-dev
  xvfb xauth nginx-light tinyproxy-bin libx11-dev libxtst-dev
  nodejs python3 fonts-dejavu-core
  xkb-data x11proto-dev fonts-noto-core fonts-noto-cjk python3-fonttools python3-munkres
  python3-brotli procps curl tar
  # The fuzz targets are also built as libFuzzer programs under clang by
  # the suite (scripts/fuzz-clang.sh); libFuzzer is in the runtime package.
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# The window's three variable fonts come from the npm registry (the build
# instances and embeds them; they are never kept in the repository).
FONT_DIR="${KELVANE_FONT_DIR:-/usr/local/share/kelvane-fonts}"
FONT_PACKAGES=(@fontsource-variable/inter@5.3.2 @fontsource-variable/archivo@5.3.0
  @fontsource-variable/geist-mono@5.3.1)
if [ ! -f "$FONT_DIR/installed-v1" ]; then
  echo "installing fonts into $FONT_DIR" >&2
  mkdir -p "$FONT_DIR"
  npm install --prefix "$FONT_DIR" --no-save --no-audit --no-fund --silent "${FONT_PACKAGES[@]}" >&2
  touch "$FONT_DIR/installed-v1"
fi
