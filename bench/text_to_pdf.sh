#!/usr/bin/env bash
# Text to PDF on 100 files (about 2 MB of .py, .md, .txt, .json and .csv made from this
# machine's Python standard library and generated Markdown): `vantrel text-to-pdf`
# against enscript piped to ps2pdf on the same files, in the same run.
# Goals: less wall time than enscript + ps2pdf, peak memory under 150 MB.
set -euo pipefail
build=${VANTREL_BUILD:-$(cd "$(dirname "$0")/.." && pwd)/build}
cli="$build/vantrel"
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/appdata"
export LOCALAPPDATA="$work/appdata"

/usr/bin/python3.11 - "$work/in" <<'PY'
import ast, csv, json, pathlib, sys
out = pathlib.Path(sys.argv[1])
lib = pathlib.Path("/usr/lib/python3.11")
modules = []
for path in sorted(lib.glob("*.py")):
    try:
        text = path.read_text(encoding="utf-8")
        tree = ast.parse(text)
    except (SyntaxError, UnicodeDecodeError):
        continue
    if 8_000 <= len(text.encode()) <= 80_000:
        modules.append((path, text, tree))

def functions(tree):
    for node in ast.walk(tree):
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            yield node

# 55 Python sources as they are.
for path, text, _ in modules[:55]:
    (out / path.name).write_text(text, encoding="utf-8")
rest = modules[55:]

# 20 generated Markdown guides from module and function docstrings.
for i, (path, text, tree) in enumerate(rest[:20]):
    lines = [f"# The {path.stem} module", "", ast.get_docstring(tree) or "No description.", ""]
    for n, node in enumerate(functions(tree)):
        lines += [f"## {node.name}", ""]
        doc = ast.get_docstring(node) or "Undocumented."
        lines += doc.splitlines() + [""]
        lines += [f"- defined on line {node.lineno}", f"- kind: **{type(node).__name__}**", ""]
        if n % 3 == 0:
            lines += ["Example:", f"    {path.stem}.{node.name}(...)", ""]
        if n % 5 == 0:
            lines += [f"{k}. step {k} of using {node.name}" for k in range(1, 4)] + [""]
    (out / f"guide_{i:02d}_{path.stem}.md").write_text("\n".join(lines), encoding="utf-8")

# 10 text files: the licence, the grammars and module docstrings.
texts = [lib / "LICENSE.txt", lib / "lib2to3/Grammar.txt", lib / "lib2to3/PatternGrammar.txt"]
for p in texts:
    (out / p.name).write_text(p.read_text(encoding="utf-8"), encoding="utf-8")
for i, (path, text, tree) in enumerate(rest[20:27]):
    docs = [ast.get_docstring(n) or "" for n in functions(tree)]
    body = (ast.get_docstring(tree) or "") + "\n\n" + "\n\n".join(d for d in docs if d)
    (out / f"notes_{i:02d}_{path.stem}.txt").write_text(body, encoding="utf-8")

# 10 JSON files: each module's definitions with their lines and first doc line.
for i, (path, text, tree) in enumerate(rest[27:37]):
    data = {"module": path.stem, "size": len(text), "definitions": [
        {"name": n.name, "kind": type(n).__name__, "line": n.lineno,
         "doc": (ast.get_docstring(n) or "").split("\n")[0], "args": [a.arg for a in n.args.args]
         if hasattr(n, "args") else []} for n in functions(tree)]}
    (out / f"defs_{i:02d}_{path.stem}.json").write_text(json.dumps(data, ensure_ascii=False), encoding="utf-8")

# 5 CSV files: one row per definition, with quoted commas and doubled quotes.
for i in range(5):
    with open(out / f"index_{i}.csv", "w", encoding="utf-8", newline="") as f:
        w = csv.writer(f)
        w.writerow(["module", "name", "line", "doc"])
        for path, text, tree in modules[i::5]:
            for n in functions(tree):
                w.writerow([path.stem, n.name, n.lineno, (ast.get_docstring(n) or "").split("\n")[0]])
PY

# One more document in other scripts (Cyrillic, Greek, Czech, box drawing, Chinese),
# drawn in embedded TrueType fonts: its own line below.
/usr/bin/python3.11 - "$work/scripts.md" <<'PY'
import sys
lines = []
for i in range(4000):
    lines += [f"## Раздел {i}: Ελληνικά και 中文", "",
              "Обычный абзац по-русски с кириллицей. Ελληνικό κείμενο εδώ. Příliš žluťoučký kůň "
              "úpěl ďábelské ódy. 这是一个中文段落，用于测试字体。 ┌──┐ │ └──┘ ✓",
              "", f"- пункт списка {i}, который достаточно длинный, чтобы перенестись на вторую "
              "строку: ελληνικό κείμενο και 中文字符 ✓", ""]
open(sys.argv[1], "w", encoding="utf-8").write("\n".join(lines))
PY

files=("$work"/in/*)
count=${#files[@]}
bytes=$(cat "${files[@]}" | wc -c)

: >"$work/rounds.txt"
for _ in $(seq "$runs"); do
  /usr/bin/time -f "ours %e %M" -a -o "$work/rounds.txt" \
    "$cli" text-to-pdf "${files[@]}" --output "$work/ours.pdf" >/dev/null
  /usr/bin/time -f "peer %e %M" -a -o "$work/rounds.txt" \
    bash -c 'enscript -q -p - "$@" | ps2pdf - "'"$work"'/peer.pdf"' _ "${files[@]}"
done

median() {
  awk -v k="$1" -v f="$2" '$1 == k {print $f}' "$work/rounds.txt" | sort -g |
    awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'
}
peak() { awk -v k="$1" '$1 == k && $3 > m {m = $3} END {print m}' "$work/rounds.txt"; }

: >"$work/scripts_rounds.txt"
for _ in $(seq "$runs"); do
  /usr/bin/time -f "scripts %e %M" -a -o "$work/scripts_rounds.txt" \
    "$cli" text-to-pdf "$work/scripts.md" --output "$work/scripts.pdf" >/dev/null
done
scripts_s=$(awk '{print $2}' "$work/scripts_rounds.txt" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')
scripts_kb=$(awk '$3 > m {m = $3} END {print m}' "$work/scripts_rounds.txt")

awk -v count="$count" -v bytes="$bytes" -v runs="$runs" \
    -v ours="$(median ours 2)" -v peer="$(median peer 2)" \
    -v ours_kb="$(peak ours)" -v peer_kb="$(peak peer)" \
    -v ours_pages="$(pdfinfo "$work/ours.pdf" | awk '/^Pages:/ {print $2}')" \
    -v peer_pages="$(pdfinfo "$work/peer.pdf" | awk '/^Pages:/ {print $2}')" 'BEGIN {
  printf "input: %d files, %.2f MB (.py .md .txt .json .csv); medians over %d runs\n", count, bytes / 1048576, runs
  printf "vantrel text-to-pdf:  %6.2f s  peak %6.1f MB  %5d pages\n", ours, ours_kb / 1024, ours_pages
  printf "enscript | ps2pdf:    %6.2f s  peak %6.1f MB  %5d pages\n", peer, peer_kb / 1024, peer_pages
  printf "wall-time ratio ours/peer: %.2f (goal < 1)   peak memory: %.1f MB (goal < 150 MB, ratio %.2f)\n", ours / peer, ours_kb / 1024, ours_kb / 1024 / 150
}'
awk -v s="$scripts_s" -v kb="$scripts_kb" -v in_kb="$(( $(wc -c <"$work/scripts.md") / 1024 ))" \
    -v out_kb="$(( $(wc -c <"$work/scripts.pdf") / 1024 ))" \
    -v pages="$(pdfinfo "$work/scripts.pdf" | awk '/^Pages:/ {print $2}')" 'BEGIN {
  printf "other scripts (%d KB .md, TrueType fonts): %6.2f s  peak %6.1f MB  %5d pages  %d KB\n", in_kb, s, kb / 1024, pages, out_kb
}'
