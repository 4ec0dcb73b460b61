#!/usr/bin/env bash
# Builds the release program (no simulated agent, no development switches) and makes the Debian package with
# CPack: build/package/orvane_<version>_<arch>.deb. A real agent placed in
# binaries/kestrune-<target triple> beforehand goes into /usr/lib/orvane/binaries/; without one the
# package holds no agent.
# --no-setup skips the system packages and the page build (the test command has done both).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--no-setup" ]; then
  bash scripts/install-deps.sh
  if [ -f package.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
    npm run --silent build
  fi
fi

# The simulated agent must never be shipped as the agent, whatever was copied into binaries/.
for agent in binaries/kestrune-*; do
  [ -e "$agent" ] || continue
  if grep -qa 'KESTRUNE_SIM_' "$agent"; then
    echo "package: $agent is the simulated agent, not the real one; remove it" >&2
    exit 1
  fi
done

# The default preset's build: its libraries are the ones the tests ran; the release program links them
# with no development switch. Configured afresh each time, so that the agent's presence in binaries/ is
# looked at again.
cmake --preset default >/dev/null
cmake --build --preset default -j "${ORVANE_JOBS:-$(nproc)}" \
  --target orvane-release provider-harness-release orvane_package_files orvane_translations
rm -rf build/package
(cd build && cpack --config CPackConfig.cmake >/dev/null)
ls build/package/*.deb
