#!/usr/bin/env bash
# Installs what is missing, builds KE-LO in Release and starts the viewer.
# Usage: scripts/run-viewer.sh [FILE]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" --target kelo-viewer kelo
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  echo "No display found. Run it under a virtual display instead:" >&2
  echo "  xvfb-run -a $root/build/src/kelo-viewer ${*}" >&2
  exit 1
fi
exec "$root/build/src/kelo-viewer" "$@"
