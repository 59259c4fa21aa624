#!/usr/bin/env bash
# Installs the Debian 12 packages Talvorandix needs to build, run and test.
# The one package list of the project; run.sh and test.sh both call this.
# Quick when everything is present: only missing packages reach apt-get.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake ninja-build ccache pkg-config git
    # ICU (regular expressions of the batch rename)
    libicu-dev
    # Qt 6 (the xcb and offscreen platforms come with qt6-qpa-plugins)
    qt6-base-dev qt6-svg-dev qt6-qpa-plugins libgl-dev
    # platform services: GIO volumes and mounts, ACLs, X11 key grabs, the secret store
    libsecret-1-dev libglib2.0-dev gvfs gvfs-backends gvfs-fuse libacl1-dev libxcb1-dev libxcb-keysyms1-dev libxcb-xtest0-dev
    # document tools (libcurl on the same line as tesseract, see ARCHITECTURE.md)
    qpdf libqpdf-dev libpoppler-qt6-dev poppler-utils
    libtesseract-dev libleptonica-dev tesseract-ocr tesseract-ocr-eng tesseract-ocr-spa libcurl4-openssl-dev
    libopencv-imgproc-dev ffmpeg libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us
    pandoc catdoc antiword xclip wl-clipboard zip unzip fonts-dejavu-core qt6-image-formats-plugins
    # colour emoji: the folder and key marks of the SFTP browser ("📁", "🔑")
    fonts-noto-color-emoji
    # looks and language: file-type icons where the desktop names no icon theme, Qt's own
    # translations of standard buttons and key names
    adwaita-icon-theme qt6-translations-l10n
    # SSH and SFTP client
    libssh-dev openssh-client
    # the shell that user commands and file-type actions run in (xdg-open shows the example
    # action's listing), and the programs the ready-made user commands call
    zsh imagemagick icnsutils cups-client cups-bsd xdg-utils libarchive-tools python3
    # test services and fixtures (gnome-keyring serves secrets, secret-tool stores test
    # items, openbox is the window manager of the X11 tests)
    gnome-keyring libsecret-tools xvfb xauth xdotool openbox espeak-ng pocketsphinx-testdata attr acl dbus util-linux strace openssh-server
    # a misbehaving SFTP server of our own for the client's tests
    python3-paramiko
    # benchmark references (enscript and ghostscript: text to PostScript to PDF; netpbm's
    # pnmtopng writes PNGs at a chosen compression level)
    rsync enscript ghostscript netpbm
)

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
