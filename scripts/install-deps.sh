#!/usr/bin/env bash
# Installs every system package the build, the app and the tests need on Debian 12.
# Idempotent and quiet when everything is already present.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  libwebkit2gtk-4.1-dev libgtk-3-dev libayatana-appindicator3-dev libbrotli-dev brotli
  libcurl4-openssl-dev nlohmann-json3-dev libidn2-dev libsecret-1-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # the node's metrics endpoint: prometheus-cpp's core and its HTTP exposer
  prometheus-cpp-dev
  # the native texts' catalogs: msgfmt, xgettext, msgcmp
  gettext
  # static checks
  clang-format clang-tidy
  # fuzzing: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # run and test
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools libglib2.0-bin webkit2gtk-driver
  chromium chromium-headless-shell fonts-wqy-microhei imagemagick librsvg2-bin xdotool x11-utils openssl python3 python3-gi ca-certificates
  nodejs npm
  # promtool and the Prometheus server the metrics tests start on their own (never its packaged service)
  prometheus
  # package and its checks
  dpkg-dev fakeroot file lintian desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  # nodejs/npm may come from outside Debian's archive on some machines; accept any working copy.
  case "$p" in
    nodejs) command -v node >/dev/null 2>&1 && continue ;;
    npm) command -v npm >/dev/null 2>&1 && continue ;;
  esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
