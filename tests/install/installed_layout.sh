#!/usr/bin/env bash
# The installed programs find their modules and their window icon relative to their
# own folder: install into a scratch prefix, move it (nothing may be fixed at build
# time), and use both modules and the icon from there.
# Usage: installed_layout.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

DESTDIR="$tmp/stage" cmake --install "$build" --prefix /opt/vantrel >/dev/null
mv "$tmp/stage/opt/vantrel" "$tmp/moved"
bin="$tmp/moved/bin"
export LOCALAPPDATA="$tmp/data" QT_QPA_PLATFORM=offscreen
cd "$tmp"

fail() {
    echo "installed_layout: $*" >&2
    exit 1
}

# The Python module: only its parser sees that the second "def" is inside a string
# (the line scan, used without it, lists both).
printf 'def real():\n    return """\ndef in_string():\n"""\n' >"$tmp/one.py"
out=$("$bin/vantrel" functions "$tmp/one.py" 2>&1) || fail "functions failed: $out"
if ! grep -q real <<<"$out" || grep -q in_string <<<"$out"; then
    fail "functions did not parse with the Python module: $out"
fi

# The image module.
out=$("$bin/vantrel" convert-image "$source/resources/icon.ico" --format PNG --output "$tmp/icon.png" 2>&1) ||
    fail "convert-image failed: $out"
[ -s "$tmp/icon.png" ] || fail "convert-image wrote nothing: $out"

# The window icon, from the installed data folder.
out=$(VANTREL_EXIT_AFTER_FIRST_PAINT=1 timeout 60 "$bin/vantrel-file-manager" 2>&1) ||
    fail "the window program failed: $out"
if grep -q "icon.ico" <<<"$out" || grep -rq "window icon" "$tmp/data"; then
    fail "the window icon was not found: $out"
fi
