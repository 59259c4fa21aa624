#!/usr/bin/env bash
# Installs what is missing, builds, and starts Talvorandix with the given arguments.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/deps.sh"
"$here/scripts/build.sh" build Debug talvorandix >/dev/null
exec "$here/build/talvorandix" "$@"
