#!/usr/bin/env bash
# Checks the package that scripts/package.sh made: its contents (no simulated agent, no development
# switch), the desktop entry and AppStream metadata validators, lintian, and an install on this machine:
# apt-get installs it with its dependencies, /usr/bin/orvane answers --help in Chinese and in English, the
# node's systemd user unit passes systemd-analyze verify, the program starts under Xvfb in a private
# session, its window "Quenra Token 桌面端" appears with the page drawn, and the package is removed again.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

deb=${1:-$(ls build/package/*.deb)}
deb=$(realpath "$deb")
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "check-package: $*" >&2
  exit 1
}
step() { printf -- '--- %s\n' "$*"; }

step "contents"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
if grep -Ei 'sim|harness' "$work/files"; then fail "the package holds a development tool"; fi
for path in /usr/bin/orvane /usr/share/applications/com.quenra.orvane.desktop \
  /usr/share/metainfo/com.quenra.orvane.metainfo.xml /usr/share/icons/hicolor/scalable/apps/com.quenra.orvane.svg \
  /usr/share/man/man1/orvane.1.gz /usr/share/doc/orvane/copyright /usr/share/doc/orvane/changelog.gz \
  /usr/share/locale/zh_CN/LC_MESSAGES/orvane.mo /usr/lib/systemd/user/orvane-node.service; do
  grep -qx "$path" "$work/files" || fail "missing $path"
done
for size in 16 24 32 48 64 128 256 512; do
  grep -qx "/usr/share/icons/hicolor/${size}x${size}/apps/com.quenra.orvane.png" "$work/files" ||
    fail "missing the $size px icon"
done
dpkg-deb -x "$deb" "$work/tree"
# Neither the simulated agent's switches nor the development variables (the agent, the GPUs' sources) are in
# the release program.
if grep -qaE 'ORVANE_DEV_AGENT|ORVANE_SYSFS_ROOT|ORVANE_NVML_LIBRARY|KESTRUNE_SIM_' "$work/tree/usr/bin/orvane"; then
  fail "/usr/bin/orvane contains a development switch"
fi
version=$(node -p 'require("./config/build-settings.json").version')
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
dpkg-deb -f "$deb" Depends | grep -q libwebkit2gtk-4.1 || fail "dependencies were not computed"
# The metrics endpoint's library and its HTTP server, linked by `orvane node run`.
dpkg-deb -f "$deb" Depends | grep -q libprometheus-cpp-pull || fail "the package does not depend on prometheus-cpp"
# The node's history is kept with the system's SQLite.
dpkg-deb -f "$deb" Depends | grep -q libsqlite3-0 || fail "the package does not depend on libsqlite3-0"
for size in 16 512; do
  identify -format '%wx%h\n' "$work/tree/usr/share/icons/hicolor/${size}x${size}/apps/com.quenra.orvane.png" |
    grep -qx "${size}x${size}" || fail "the $size px icon has the wrong size"
done

step "validators"
desktop-file-validate "$work/tree/usr/share/applications/com.quenra.orvane.desktop"
appstreamcli validate --no-net --pedantic "$work/tree/usr/share/metainfo/com.quenra.orvane.metainfo.xml" \
  >"$work/appstream" 2>&1 || true
cat "$work/appstream"
# Any issue at all (error, warning, info or pedantic) is listed with its tag; a clean file has none.
grep -q 'Validation was successful' "$work/appstream" || fail "AppStream metadata not valid"
if grep -qE '^[EWIP]: ' "$work/appstream"; then fail "AppStream metadata has issues"; fi
lintian --fail-on error --no-tag-display-limit "$deb" | tee "$work/lintian" || fail "lintian found errors"

step "a release build ignores the development agent variable"
harness=build/release/provider-harness
mkdir -p "$work/data" "$work/exe"
printf '%s\n' '{"id":1,"cmd":"provider_start","args":{"request":{"args":["start"],"env":{},"controlPath":"c.json"}}}' |
  ORVANE_DEV_AGENT=/bin/true "$harness" --data-dir "$work/data" --exe-dir "$work/exe" >"$work/harness.out"
expected='{"id":1,"err":"missing bundled provider binary: binaries/kestrune-'"$(uname -m)"'-unknown-linux-gnu"}'
grep -qxF "$expected" "$work/harness.out" || fail "unexpected answer: $(cat "$work/harness.out")"

step "install, start, remove"
export DEBIAN_FRONTEND=noninteractive
apt_get=(apt-get -y -qq -o DPkg::Lock::Timeout=600)
[ "$(id -u)" -eq 0 ] || apt_get=(sudo --preserve-env=DEBIAN_FRONTEND "${apt_get[@]}")
"${apt_get[@]}" install --reinstall "$deb" >/dev/null
trap '"${apt_get[@]}" remove orvane >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
[ -x /usr/bin/orvane ] || fail "/usr/bin/orvane was not installed"
# The installed program finds its Chinese texts (the C locale speaks Chinese) and speaks English too.
help_in() { env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG="$1" XDG_DATA_HOME="$work/xdg" /usr/bin/orvane --help; }
help_in C | head -n 1 | grep -qx '用法：orvane \[选项\]' || fail "the installed program has no Chinese texts"
help_in en_US.UTF-8 | head -n 1 | grep -qx 'Usage: orvane \[OPTION\]' || fail "the installed program has no English texts"
# The node's user unit, with the program it starts installed: systemd's own checks find nothing.
systemd-analyze verify /usr/lib/systemd/user/orvane-node.service >"$work/unit-check" 2>&1 ||
  fail "systemd-analyze verify: $(cat "$work/unit-check")"
if [ -s "$work/unit-check" ]; then fail "systemd-analyze verify: $(cat "$work/unit-check")"; fi
bash scripts/desktop-session.sh bash "$root/scripts/check-installed-window.sh" "$work" \
  "$(dirname "$deb")/installed-window.png"
"${apt_get[@]}" remove orvane >/dev/null
[ ! -e /usr/bin/orvane ] || fail "/usr/bin/orvane is still there after removal"
dpkg-query -W -f='${Status}' orvane 2>/dev/null | grep -q 'install ok installed' && fail "still installed"
trap 'rm -rf "$work"' EXIT
echo "package checks passed: $(basename "$deb")"
