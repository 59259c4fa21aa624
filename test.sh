#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then builds the program as it
# ships (Release) and runs the tests of the layers below the window once more under
# AddressSanitizer and UBSan.
# Arguments go to ctest for the debug run only, and skip the last two steps:
#   ./test.sh -R sftp
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/deps.sh" test
# File names reach the system only through the path codec.
python3 "$here/scripts/check-file-name-calls.py"
# Sources keep the layout in .clang-format.
"$here/scripts/check-format.sh"
"$here/scripts/build.sh" build Debug
"$here/scripts/run-tests.sh" build "$@"
[[ $# -eq 0 ]] || exit 0

"$here/scripts/build.sh" build-release Release talvorandix

"$here/scripts/build.sh" build-sanitize Sanitize tx_core_tests
# Leak checking stays on; what it reports of libraries we link is listed in lsan.supp.
ASAN_OPTIONS=detect_leaks=1 \
    LSAN_OPTIONS=suppressions="$here/scripts/lsan.supp":print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$here/scripts/run-tests.sh" build-sanitize \
    -R '^(platform|model|transfers|commands|sftp)\.' -E '\.tst_sftpsmoke$'
