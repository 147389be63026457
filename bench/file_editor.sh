#!/usr/bin/env bash
# File editor: the colouring pass over a 1 MB Python file against the same passes
# with Python's re module (CPU time, same run), loading it to a coloured first
# screen, key release to coloured text, Replace Method on one of its functions,
# and loading 10 MB files. Goals: pass >= 3x faster than re; 1 MB Python load
# <= 500 ms; key release <= 16 ms median, <= 50 ms worst; Replace Method <= 500 ms
# frozen; a 10 MB load <= 0.7 s, UTF-8 and windows-1252 alike, with the encoding
# found in <= 50 ms (detect_ms). decode_cpu_ms (our decoding of the bytes) and
# document_fill_cpu_ms (the toolkit's text document taking the text) show where a
# load's time goes. A big Python file's function list is made on another thread:
# load_function_list_wall_ms is when it is shown, load_wall_ms when the window is
# free again. A long text is painted and can be scrolled after its first piece;
# the rest goes in on later turns of the event loop: load_filled_wall_ms is when
# all of it is in, load_fill_turn_max_ms the longest turn meanwhile (the window
# answers between turns), load_then_key_wall_ms how long a key pressed at once
# waits for the rest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTREL_BUILD:-$root/build}
bench=$build/bench/file_editor_gui_bench
reference=$root/tests/fixtures/file_editor/highlight_reference.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 1 MB Python file from the machine's standard library, and 10 MB ones.
# The 1 MB file is whole modules that parse (so Replace Method can check the
# whole text), cut after the module that passes 1 MB.
python3 - "$work" <<'PY'
import ast, glob, sys
out = sys.argv[1]
files = sorted(glob.glob('/usr/lib/python3*/**/*.py', recursive=True))
data = b''
for path in files:
    data += open(path, 'rb').read()
    if len(data) >= 1 << 20:
        break
one = b''
for path in files:
    src = open(path, 'rb').read()
    try:
        text = src.decode('utf-8')
        if '__future__' in text:
            continue
        ast.parse(text)
    except (SyntaxError, UnicodeDecodeError, ValueError):
        continue
    one += src if src.endswith(b'\n') else src + b'\n'
    if len(one) >= 1 << 20:
        break
ast.parse(one.decode('utf-8'))
open(out + '/one_mb.py', 'wb').write(one)
ten = data
for path in files:
    if len(ten) >= 10 << 20:
        break
    ten += open(path, 'rb').read()
ten = ten[:10 << 20]
ten = ten[:ten.rfind(b'\n') + 1]
ten += b'#' * ((10 << 20) - len(ten))
open(out + '/ten_mb.txt', 'wb').write(ten)
open(out + '/ten_mb.py', 'wb').write(ten)
# The same text in windows-1252 with CR LF breaks: an accented letter in place of
# every 50th letter, and a euro sign in every 40th line.
lines = ten.split(b'\n')
out_lines = []
for n, line in enumerate(lines):
    b = bytearray(line)
    for i in range(7, len(b), 50):
        if 97 <= b[i] <= 122:
            b[i] = 0xE9
    if n % 40 == 0:
        b += b' \x80'
    out_lines.append(bytes(b))
cp = b'\r\n'.join(out_lines)[:10 << 20]
open(out + '/ten_mb_1252.txt', 'wb').write(cp)
PY

"$bench" --dump "$work/one_mb.py" >"$work/ours.spans"
cp "$work/one_mb.py" "$work/ref.py"
python3 "$reference" "$work/ref.py"
if cmp -s "$work/ours.spans" "$work/ref.py.spans"; then same=yes; else same=NO; fi

python_ms=$(python3 "$reference" --time "$work/one_mb.py" 5)
"$bench" "$work/one_mb.py" 11 "$work/one_mb.py" 60 "$work/ten_mb.txt" "$work/ten_mb.py" \
  "$work/ten_mb_1252.txt" \
  2>/dev/null | tee "$work/out.txt"
ours_ms=$(awk '/^highlight_pass_cpu_ms/ {print $2}' "$work/out.txt")
echo "python_re_pass_cpu_ms $python_ms"
echo "spans_identical_to_python_re $same"
awk -v p="$python_ms" -v o="$ours_ms" 'BEGIN { printf "pass_speedup_vs_python_re %.1fx (goal >= 3x)\n", p / o }'
echo "goals (wall, this machine): key_file_first_screen (1 MB .py to coloured first screen) <= 500 ms;" \
  "key release median <= 16 ms, worst <= 50 ms; Replace Method <= 500 ms frozen;" \
  "10 MB load <= 700 ms (UTF-8 and windows-1252), detect_ms <= 50 ms"
