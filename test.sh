#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/deps.sh" test
# File names reach the system only through the path codec.
python3 "$here/scripts/check-file-name-calls.py"
"$here/scripts/build.sh" build Debug
"$here/scripts/run-tests.sh" build "$@"
