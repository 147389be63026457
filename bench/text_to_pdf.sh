#!/usr/bin/env bash
# Text to PDF on 100 files (about 2 MB of .py, .md, .txt, .json and .csv made from this
# machine's Python standard library and generated Markdown): `vantrel text-to-pdf`
# side by side with enscript writing PostScript to a file, then ps2pdf of that file
# (not piped: from a pipe ghostscript reads byte by byte, which would slow the peer
# down several times). Medians of wall and CPU time, peak RSS, pages and size.
# Goals: wall time at most 0.5x the peer's, peak memory at most 80 MB.
# Usage: bench/text_to_pdf.sh   (VANTREL_BUILD selects the build folder, RUNS the runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTREL_BUILD:-"$root/build"}
cli="$build/vantrel"
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=bench/measure.bash
source "$root/bench/measure.bash"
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

# One more document, about 2 MB, in the other scripts a reader's documents hold: Cyrillic,
# Greek (polytonic too), Vietnamese, Czech, box drawing, Chinese, Japanese, Korean,
# Hebrew and Arabic (right to left, numbers inside), Devanagari, Thai and emoji, drawn
# shaped in the fonts that have them: its own line below.
/usr/bin/python3.11 - "$work/scripts.md" <<'PY'
import sys
lines = []
for i in range(2500):
    lines += [f"## Раздел {i}: Ελληνικά, 中文 и 한국어", "",
              "Обычный абзац по-русски с кириллицей. Ελληνικό κείμενο εδώ, Ἀθῆναι. Příliš žluťoučký kůň "
              "úpěl ďábelské ódy. Tiếng Việt có dấu. 这是一个中文段落，用于测试字体。日本語のテキスト。 ┌──┐ ✓",
              "", f"שלום עולם, פסקה בעברית {i} עם מספר. مرحبا بالعالم، هذه فقرة عربية {i} للاختبار.",
              "", "नमस्ते दुनिया, यह हिन्दी का अनुच्छेद है। สวัสดีชาวโลก ภาษาไทยไม่มีการเว้นวรรคระหว่างคำ 😀 🚀",
              "", f"- пункт списка {i}, который достаточно длинный, чтобы перенестись на вторую "
              "строку: ελληνικό κείμενο και 中文字符 안녕하세요 ✓", ""]
open(sys.argv[1], "w", encoding="utf-8").write("\n".join(lines))
PY

files=("$work"/in/*)
count=${#files[@]}
bytes=$(cat "${files[@]}" | wc -c)

pages() { pdfinfo "$1" | awk '/^Pages:/ {print $2}'; }
kib() { echo $(($(wc -c <"$1") / 1024)); }

read -r o_ms o_cpu o_kb < <(measure "$runs" "$cli" text-to-pdf "${files[@]}" --output "$work/ours.pdf")
read -r p_ms p_cpu p_kb < <(measure "$runs" bash -c \
    'enscript -q -p "$0/peer.ps" "$@" && ps2pdf "$0/peer.ps" "$0/peer.pdf"' "$work" "${files[@]}")
printf 'input: %d files, %.2f MB (.py .md .txt .json .csv); %d runs, medians\n' \
    "$count" "$(echo "scale=2; $bytes / 1048576" | bc)" "$runs"
row "vantrel text-to-pdf" "$o_ms" "$o_cpu" "$o_kb"
echo "      $(pages "$work/ours.pdf") pages, $(kib "$work/ours.pdf") KB"
row "enscript -p file, then ps2pdf file" "$p_ms" "$p_cpu" "$p_kb"
echo "      $(pages "$work/peer.pdf") pages, $(kib "$work/peer.pdf") KB"
echo "    ours / peer: wall $(ratio "$o_ms" "$p_ms")x (goal at most 0.5x), CPU $(ratio "$o_cpu" "$p_cpu")x;" \
    "ours peak $(echo "scale=1; $o_kb / 1024" | bc) MB (goal at most 80 MB)"

read -r s_ms s_cpu s_kb < <(measure "$runs" "$cli" text-to-pdf "$work/scripts.md" --output "$work/scripts.pdf")
echo "other scripts ($(kib "$work/scripts.md") KB .md, shaped, fallback fonts):"
row "vantrel text-to-pdf" "$s_ms" "$s_cpu" "$s_kb"
echo "      $(pages "$work/scripts.pdf") pages, $(kib "$work/scripts.pdf") KB;" \
    "goal at most 1.0 s wall, at most 80 MB"

# The PDF form of Files to Text on the same 100 files and on the scripts document.
read -r f_ms f_cpu f_kb < <(measure "$runs" "$cli" files-to-text "$work/in" --types py,md,txt,json,csv \
    --to pdf --output "$work/form.pdf")
echo "files-to-text --to pdf, the 100 files:"
row "vantrel files-to-text --to pdf" "$f_ms" "$f_cpu" "$f_kb"
echo "      $(pages "$work/form.pdf") pages, $(kib "$work/form.pdf") KB"
mkdir -p "$work/scripts_in"
cp "$work/scripts.md" "$work/scripts_in/"
read -r g_ms g_cpu g_kb < <(measure "$runs" "$cli" files-to-text "$work/scripts_in" --types md \
    --to pdf --output "$work/scripts_form.pdf")
echo "files-to-text --to pdf, the scripts document:"
row "vantrel files-to-text --to pdf" "$g_ms" "$g_cpu" "$g_kb"
echo "      $(pages "$work/scripts_form.pdf") pages, $(kib "$work/scripts_form.pdf") KB"
