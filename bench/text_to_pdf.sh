#!/usr/bin/env bash
# Text to PDF on 100 files (about 2 MB of .py, .md, .txt, .json and .csv made from this
# machine's Python standard library and generated Markdown): `vantrel text-to-pdf`
# side by side with enscript writing PostScript to a file, then ps2pdf of that file
# (not piped: from a pipe ghostscript reads byte by byte, which would slow the peer
# down several times). Medians of wall and CPU time, peak RSS, pages and size.
# Goals: wall time at most 0.5x the peer's, peak memory at most 80 MB.
# Then 438 READMEs (about 4.1 MB: the Markdown files of this machine's Debian docs and
# npm packages, topped up with generated READMEs of the same shape: badges, HTML,
# tables, code, nested lists) with and without --markdown; goal: with it at most 1.2x.
# Usage: bench/text_to_pdf.sh [markdown]   (only the README part with "markdown";
# VANTREL_BUILD selects the build folder, RUNS the runs)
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

readmes() {
    mkdir -p "$work/readmes"
    /usr/bin/python3.11 - "$work/readmes" <<'PY'
import pathlib, random, sys
out = pathlib.Path(sys.argv[1])
COUNT, BYTES = 438, int(4.1 * 1024 * 1024)
found = []
for base in ("/usr/share/doc", "/usr/lib/node_modules", "/usr/share/nodejs"):
    for p in sorted(pathlib.Path(base).rglob("*.md")):
        try:
            if p.is_file() and 1024 <= p.stat().st_size <= 60_000:
                found.append(p)
        except OSError:
            pass
total = 0
for i, p in enumerate(found[:COUNT]):
    data = p.read_bytes()
    if total + data.__len__() > BYTES * 0.8:
        break
    (out / f"real_{i:03d}_{p.name}").write_bytes(data)
    total += len(data)
rng = random.Random(26)
words = ("request response config option value default server client header body stream "
         "promise error handler module package install build test release version").split()
def sentence(n):
    return " ".join(rng.choice(words) for _ in range(n)).capitalize() + "."
def inline():
    parts = [sentence(8)]
    parts.append(f"Use `{rng.choice(words)}()` with **{rng.choice(words)}** and *{rng.choice(words)}*")
    parts.append(f"([docs](https://example.org/{rng.choice(words)}), ~~old~~, &copy; 2024).")
    return " ".join(parts) + "\n" + sentence(10)
i = len(list(out.iterdir()))
while i < COUNT:
    left = max(BYTES - total, 2000)
    target = left // (COUNT - i)
    lines = [f"# package-{i}", "",
             "[![build](https://img.example/b.svg)](https://ci.example) "
             "[![npm](https://img.example/n.svg)](https://npm.example)", "",
             '<p align="center"><img src="logo.png" width="200"></p>', "", "<!-- toc -->", ""]
    while sum(len(l) + 1 for l in lines) < target:
        k = rng.randrange(6)
        lines += [f"## {sentence(3)[:-1]}", ""]
        if k == 0:
            lines += ["| Option | Type | Default | Description |", "|---|---|:-:|---|"]
            lines += [f"| `{rng.choice(words)}` | string | `{rng.choice(words)}` | {sentence(12)} |"
                      for _ in range(rng.randrange(3, 9))]
        elif k == 1:
            lines += ["```js", "const x = require('x');"]
            lines += [f"  x.{rng.choice(words)}({{ {rng.choice(words)}: true }}); // {sentence(4)}"
                      for _ in range(rng.randrange(4, 15))] + ["```"]
        elif k == 2:
            for _ in range(rng.randrange(2, 6)):
                lines += [f"- {inline()}", f"  - {sentence(6)}", f"    1. {sentence(5)}"]
        elif k == 3:
            lines += [f"> **Note** {sentence(15)}"]
        else:
            lines += [inline(), "", inline()]
        lines.append("")
    text = "\n".join(lines)
    (out / f"gen_{i:03d}_README.md").write_text(text, encoding="utf-8")
    total += len(text.encode())
    i += 1
PY
    local md=("$work"/readmes/*)
    local mbytes
    mbytes=$(cat "${md[@]}" | wc -c)
    read -r u_ms u_cpu u_kb < <(measure "$runs" "$cli" text-to-pdf "${md[@]}" --output "$work/readmes.pdf")
    read -r t_ms t_cpu t_kb < <(measure "$runs" "$cli" text-to-pdf --markdown "${md[@]}" \
        --output "$work/readmes_md.pdf")
    printf 'READMEs: %d files, %.2f MB .md; %d runs, medians\n' "${#md[@]}" \
        "$(echo "scale=2; $mbytes / 1048576" | bc)" "$runs"
    row "vantrel text-to-pdf" "$u_ms" "$u_cpu" "$u_kb"
    echo "      $(pages "$work/readmes.pdf") pages, $(kib "$work/readmes.pdf") KB"
    row "vantrel text-to-pdf --markdown" "$t_ms" "$t_cpu" "$t_kb"
    echo "      $(pages "$work/readmes_md.pdf") pages, $(kib "$work/readmes_md.pdf") KB"
    echo "    --markdown / without: wall $(ratio "$t_ms" "$u_ms")x, CPU $(ratio "$t_cpu" "$u_cpu")x" \
        "(goal at most 1.2x)"
}

pages() { pdfinfo "$1" | awk '/^Pages:/ {print $2}'; }
kib() { echo $(($(wc -c <"$1") / 1024)); }

if [ "${1:-}" = markdown ]; then
    readmes
    exit 0
fi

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
summary text_to_pdf_wall "$o_ms" "$p_ms"
summary text_to_pdf_rss "$(echo "scale=1; $o_kb / 1024" | bc)"

read -r s_ms s_cpu s_kb < <(measure "$runs" "$cli" text-to-pdf "$work/scripts.md" --output "$work/scripts.pdf")
echo "other scripts ($(kib "$work/scripts.md") KB .md, shaped, fallback fonts):"
row "vantrel text-to-pdf" "$s_ms" "$s_cpu" "$s_kb"
echo "      $(pages "$work/scripts.pdf") pages, $(kib "$work/scripts.pdf") KB;" \
    "goal at most 1.0 s wall, at most 80 MB"
summary text_to_pdf_scripts "$s_ms"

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

readmes
