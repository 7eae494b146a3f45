#!/bin/sh
# Installs what the build needs, builds, and runs the main job against the built-in simulated adapter.
set -e
cd "$(dirname "$0")/.."
[ -n "$TOLVANE_SKIP_DEPS" ] || scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
# The demo sets its own port map; an empty one here keeps every real serial port out of reach.
TOLVANE_PORTS= build/bin/tolvane-cli demo
