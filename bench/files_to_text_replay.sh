#!/usr/bin/env bash
# The Files-to-Text tab's log replay for a 10,000-file job (offscreen platform).
set -euo pipefail
build=${VANTREL_BUILD:-$(cd "$(dirname "$0")/.." && pwd)/build}
export LOCALAPPDATA=$(mktemp -d)
trap 'rm -rf "$LOCALAPPDATA"' EXIT
"$build/bench/files_to_text_replay_gui_bench" "${FILES:-10000}"
