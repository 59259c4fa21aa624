#!/usr/bin/env bash
# The one package list of the project (Debian 12), in groups:
#   scripts/deps.sh run     what building and running the program needs (./run.sh)
#   scripts/deps.sh test    that, plus the services and fixtures of the tests (./test.sh)
#   scripts/deps.sh bench   that, plus the reference tools of the benchmarks
# Without a group it installs everything. Quick when everything is present: only missing
# packages reach apt-get.
set -euo pipefail

build=(
    # toolchain
    build-essential cmake ninja-build ccache pkg-config git
    # ICU (regular expressions of the batch rename)
    libicu-dev
    # Qt 6 (the xcb and offscreen platforms come with qt6-qpa-plugins)
    qt6-base-dev qt6-svg-dev qt6-qpa-plugins libgl-dev
    # platform services: GIO volumes and mounts, ACLs, X11 key grabs, the secret store
    libsecret-1-dev libglib2.0-dev libacl1-dev libxcb1-dev libxcb-keysyms1-dev libxcb-xtest0-dev
    # document tools (libcurl on the same line as tesseract, see ARCHITECTURE.md)
    libqpdf-dev libpoppler-qt6-dev
    libtesseract-dev libleptonica-dev libcurl4-openssl-dev libssl-dev
    libopencv-imgproc-dev libpocketsphinx-dev libsphinxbase-dev
    # SSH and SFTP client
    libssh-dev
)
run=(
    # mounts and network shares through the desktop's own services
    gvfs gvfs-backends gvfs-fuse
    # programs and data the document tools call or read
    qpdf poppler-utils tesseract-ocr tesseract-ocr-eng tesseract-ocr-spa ffmpeg pocketsphinx-en-us
    pandoc catdoc antiword xclip wl-clipboard zip unzip fonts-dejavu-core qt6-image-formats-plugins
    # colour emoji: the folder and key marks of the SFTP browser ("📁", "🔑")
    fonts-noto-color-emoji
    # looks and language: file-type icons where the desktop names no icon theme, Qt's own
    # translations of standard buttons and key names
    adwaita-icon-theme qt6-translations-l10n
    openssh-client
    # the shell that user commands and file-type actions run in (xdg-open shows the example
    # action's listing), and the programs the ready-made user commands call
    zsh imagemagick icnsutils cups-client cups-bsd xdg-utils libarchive-tools python3 espeak-ng
)
test=(
    # gnome-keyring serves secrets, secret-tool stores test items, openbox is the window
    # manager of the X11 tests, sshd the SFTP server on loopback
    gnome-keyring libsecret-tools xvfb xauth xdotool openbox pocketsphinx-testdata attr acl dbus
    util-linux strace openssh-server
    # a misbehaving SFTP server of our own for the client's tests
    python3-paramiko
    # a FUSE file system of the tests' own with the quirks of shares (a clock behind,
    # no hard links, renames without their flags, calls held at a chosen moment)
    libfuse3-dev fuse3
    # the layout check of the sources
    clang-format
)
bench=(
    # reference tools (enscript and ghostscript: text to PostScript to PDF; netpbm's
    # pnmtopng writes PNGs at a chosen compression level); GNU time reads a process's
    # peak resident size
    rsync enscript ghostscript netpbm time
)

packages=()
case "${1:-all}" in
run) packages=("${build[@]}" "${run[@]}") ;;
test) packages=("${build[@]}" "${run[@]}" "${test[@]}") ;;
bench) packages=("${build[@]}" "${run[@]}" "${bench[@]}") ;;
all) packages=("${build[@]}" "${run[@]}" "${test[@]}" "${bench[@]}") ;;
*) echo "usage: $0 [run|test|bench]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
# openssh-server is here only for the sshd the SFTP tests start on 127.0.0.1 by
# themselves. Installed fresh, it would start the system's SSH service and enable it at
# boot, a password login on this machine: a policy-rc.d keeps it from starting during
# the install, and the units are disabled after it. An sshd installed before is left as
# it is.
fresh_sshd=0
[[ " ${missing[*]} " == *" openssh-server "* ]] && fresh_sshd=1
policy=/usr/sbin/policy-rc.d
if (( fresh_sshd )) && [[ ! -e $policy ]]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    trap '"${sudo_cmd[@]}" rm -f "$policy"' EXIT
fi
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
if (( fresh_sshd )) && command -v systemctl >/dev/null; then
    # disable works on the unit files without a running systemd; stop only where one runs.
    "${sudo_cmd[@]}" systemctl disable ssh.service ssh.socket >/dev/null 2>&1 || true
    "${sudo_cmd[@]}" systemctl stop ssh.service ssh.socket >/dev/null 2>&1 || true
fi
