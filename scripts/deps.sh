#!/bin/sh
# Installs the Debian packages that building and testing Tolvane need.
set -e
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends \
    build-essential cmake pkg-config libgtest-dev libbenchmark-dev \
    qt6-base-dev libgl-dev fonts-dejavu-core qt6-translations-l10n
