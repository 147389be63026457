#!/usr/bin/env bash
# Crafted inputs against the readers: wall time and peak RSS of each, with its
# goal. Every one must end quickly with bounded memory, most with a clear failure.
# Usage: bench/hostile_inputs.sh   (VANTREL_BUILD selects the build folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTREL_BUILD:-"$root/build"}
work=$(mktemp -d /tmp/hostile-inputs-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
export LOCALAPPDATA="$work/appdata" TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

python3 - <<'PY'
import io, os, sqlite3, struct, zipfile, zlib

def database(path, sql):
    c = sqlite3.connect(path); c.executescript(sql); c.commit(); c.close()

tables = "CREATE TABLE t(v); INSERT INTO t VALUES (1); CREATE TABLE u(w);"
magic = bytes.fromhex("d9d505f920a163d7")
open("super", "wb").truncate(64 << 20)
database("super.db", tables)
name = os.path.abspath("super").encode()
journal = (magic + struct.pack(">IIIII", 0, 1, 2, 512, 4096)).ljust(512, b"\0")
journal += struct.pack(">I", 0x40000000 // 4096 + 1) + name
journal += struct.pack(">II", len(name), sum(name)) + magic
open("super.db-journal", "wb").write(journal)
database("sparse.db", tables)
open("sparse.db-journal", "wb").truncate(3 << 30)
database("zeroblob.db", "CREATE TABLE g(a, b AS (zeroblob(200000000))); INSERT INTO g(a) VALUES (1);")

objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
           b"<< /Type /Pages /Kids [3 0 R] /Count 30000000 >>",
           b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"]
pdf, offsets = b"%PDF-1.4\n", []
for i, o in enumerate(objects):
    offsets.append(len(pdf)); pdf += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
xref = len(pdf)
pdf += b"xref\n0 4\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets)
pdf += b"trailer\n<< /Size 30000001 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref
open("count.pdf", "wb").write(pdf)

open("wide.json", "w").write("{" + ", ".join('"k%d": %d' % (i, i) for i in range(100000)) + "}")
open("wide.py", "w").write("def f(a" + ",a" * 1600000 + "):pass\n")
open("deep.py", "w").write("".join(" " * i + "def f%d(x):\n" % i for i in range(3000)) +
                           "\n" * 10000000 + "tail = 1\n")

ns = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
with zipfile.ZipFile("empty.docx", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    z.writestr("word/document.xml", '<w:document %s><w:body>%s</w:body></w:document>'
               % (ns, "<w:p/>" * 10000000))

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def blank_png(side):
    z, row = zlib.compressobj(9), b"\0" * (side + 1)
    data = b"".join(z.compress(row) for _ in range(side)) + z.flush()
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", data) + chunk(b"IEND", b""))
png = blank_png(4000)
open("many.ico", "wb").write(struct.pack("<HHH", 0, 1, 256) + b"".join(
    struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(png), 6 + 16 * 256) for _ in range(256)) + png)
open("bomb.png", "wb").write(blank_png(16000))
os.makedirs("pattern"); open("pattern/slow.txt", "w").write(("a" * 30 + "!\n") * 50)
PY

run() { # run LABEL GOAL COMMAND...
  local label=$1 goal=$2; shift 2
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o time.txt "$@" >out.txt 2>err.txt || true
  end=$(date +%s%N)
  printf '  %-34s %8.2f s %8.1f MB peak  (goal: %s)\n' "$label" \
      "$(echo "scale=3; ($end - $start) / 1000000000" | bc)" \
      "$(echo "scale=1; $(tail -1 time.txt) / 1024" | bc)" "$goal"
}
v="$build/vantrel"
run "super-journal of 64 MB" "< 1 s" "$v" extract super.db
run "sparse 3 GB journal" "< 1 s, nothing copied" "$v" extract sparse.db
run "zeroblob(200000000) column" "< 1 s" "$v" extract zeroblob.db
run "PDF /Count 30000000" "< 1 s" "$v" extract count.pdf
run "JSON of 100000 keys" "linear" "$v" text-to-pdf wide.json -o out.pdf
run "def f(a,a,...) of 3.2 MB" "<= 20x + 100 MB" "$v" functions wide.py
run "3000 indents, 10M blank lines" "linear" "$v" functions deep.py
run "Word, 10M empty paragraphs" "< 2 s" "$v" extract empty.docx
run "ICO of 256 x 4000x4000 PNG" "< 1 s" "$v" convert-image many.ico -o out.png
run "PNG of 16000x16000" "< 1 s" "$v" convert-image bomb.png -o out.png
run "(a+)+ header, PDF form" "< 1 s" "$v" files-to-text pattern --types txt --to pdf \
    --output "$work/out.pdf" --header-patterns '^(a+)+$'
printf '  image cache left in the temporary folder: %s files\n' "$(ls -A "$TMPDIR" | wc -l)"
