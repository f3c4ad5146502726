#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tolvane: the desktop window when
# a display is present, otherwise the browser host.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
# The desktop windows live in a module beside the program.
"$here/scripts/build.sh" --target tolvane tolvane_desktop_module
exe="${TOLVANE_BUILD_DIR:-$here/build}/tolvane"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$exe" "$@"
else
  exec "$exe" --browser "$@"
fi
