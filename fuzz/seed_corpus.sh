#!/usr/bin/env bash
# Seeds the corpus of every fuzz target from the test fixtures and bundled
# examples: fuzz/seed_corpus.sh <corpus folder>. Existing corpus entries are
# kept; a seed is named by its content hash, so reseeding adds nothing twice.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:?usage: seed_corpus.sh <corpus folder>}"

python3 - "$root" "$out" <<'PY'
import hashlib, pathlib, re, sys

root, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])

def put(target, data):
    d = out / target
    d.mkdir(parents=True, exist_ok=True)
    (d / hashlib.sha1(data).hexdigest()).write_bytes(data)

def fixtures(name):
    for base in ("tests", "examples"):
        for p in sorted((root / base).rglob(name)):
            if "expected" not in p.parts and p.is_file():
                yield p

answers = [p.read_bytes() for p in fixtures("VALTOR.IN")]
distnums = {p.parent: p.read_bytes() for p in fixtures("DISTNUM")}
cases = [p.read_bytes() for p in fixtures("IPUF.DAT")]
ktlins = [p.read_bytes() for p in fixtures("KTLIN.DAT")]

# The record reader: every kind of input file, under several read plans.
for i, data in enumerate(answers + cases + ktlins + list(distnums.values())):
    for plan in (0, 1, 6, 9, 4 + 8 * (i % 4)):
        put("fuzz_records_reader", bytes([plan]) + data)

# The engine: a byte for the model, then its input.
for p in fixtures("VALTOR.IN"):
    dist = distnums.get(p.parent, b"3 1\n").split(b"\n")[0].rstrip(b"\r")
    put("fuzz_engine", bytes([0]) + dist + b"\n" + p.read_bytes())
for data in cases:
    put("fuzz_engine", bytes([1]) + data)
for data in ktlins:
    put("fuzz_engine", bytes([2]) + data)

# VALTOR: "DISTNUM" as the first line, then the answers.
for p in fixtures("VALTOR.IN"):
    dist = distnums.get(p.parent, b"3 1\n").split(b"\n")[0].rstrip(b"\r")
    put("fuzz_valtor_run", dist + b"\n" + p.read_bytes())

for data in cases:
    put("fuzz_puff_cases", data)
for data in ktlins:
    put("fuzz_ktl_input", data)

# Every numeric field of every model input set in turn to a value at the
# edge of single precision: near and at the largest float, its negative,
# the smallest normal and the smallest subnormal. Products of such values
# overflow or underflow deep inside a run, and random mutation reaches them
# only by luck, so each fuzz run starts from all of them. A field is a
# number on a line that holds only numbers (answers, counts, lists), so
# words and titles keep their digits.
EXTREMES = (b"1E+38", b"2E+38", b"3.4E+38", b"-3.4E+38", b"1.17549435E-38", b"1.4E-45")
NUMBER = re.compile(rb"[-+]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][-+]?[0-9]+)?")
NUMBERS_LINE = re.compile(rb"[ \t]*(?:" + NUMBER.pattern + rb"(?:[ \t,]+|$))+")

def at_extremes(data):
    at = 0
    for line in data.splitlines(keepends=True):
        body = line.rstrip(b"\r\n")
        if NUMBERS_LINE.fullmatch(body):
            for m in NUMBER.finditer(body):
                for v in EXTREMES:
                    yield data[: at + m.start()] + v + data[at + m.end():]
        at += len(line)

for p in fixtures("VALTOR.IN"):
    dist = distnums.get(p.parent, b"3 1\n").split(b"\n")[0].rstrip(b"\r")
    for seed in at_extremes(dist + b"\n" + p.read_bytes()):
        put("fuzz_valtor_run", seed)
for data in cases:
    for seed in at_extremes(data):
        put("fuzz_puff_cases", seed)
for data in ktlins:
    for seed in at_extremes(data):
        put("fuzz_ktl_input", seed)

# The message file under the codes that a run can raise, and some beyond it.
ermsg = (root / "ktl" / "ErMsg.Dat").read_bytes()
for code in (0, 1, 5, 6, 9, 11, 13, 53, 62, 76, 77, 1000):
    put("fuzz_ermsg", code.to_bytes(2, "little") + ermsg)
    put("fuzz_ermsg", code.to_bytes(2, "little") + ermsg[: 35 * 10 + 7])

# FAULTBOX: displays left by a failed model (the cells form, byte 0 odd)
# and a well-formed image file (byte 0 even).
def row(text):
    return text.ljust(80)[:80]

screens = [
    [""] * 3 + [" ERROR READING: HS", " Stop - Program terminated."],
    ["", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
     "", "", "", "", "File not found", ""],
    ["ERROR IN IPUF.DAT: end of file after line 3 while reading ISEL", "Stop - Program terminated."],
    ["  indented message", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
     "", "", "", "", "", "", "", "", "", "last row"],
    ["X" * 80] * 25,
    [],
]
for k, rows in enumerate(screens):
    cells = "".join(row(r) for r in rows[:25]).encode("latin-1")
    put("fuzz_faultbox_image", bytes([1 | (2 * (k % 2))]) + cells)
    chars = [row(r) for r in rows[:25]] + [row("")] * (25 - len(rows[:25]))
    image = "DISPLAY 80 25\nCURSOR 5 1 1\nATTRIBUTE 07 BLINK 1\n"
    image += "".join(c + "\n" for c in chars)
    image += ("3B" * 80 + "\n") * 25
    put("fuzz_faultbox_image", bytes([2 * (k % 2)]) + image.encode("latin-1"))

# The host: scenario files (byte 0 even) and sweep inventories (odd).
host_seeds = [b"\0" + p.read_bytes() for p in sorted((root / "tests").rglob("*.toml"))]
inventory = ("id,model,title,source.type,source.Q,source.HS,source.DS,source.VS,source.TS,source.TA,"
             "source.ZR,source.IOPT,meteorology.IMET,automated.1.XMIN,automated.1.XMAX\r\n")
for k, q in enumerate(("10", "-5", "1e+30", "")):
    inventory += f"stack-{k},valtor,\"ROW, {k}\",point,{q},40,2,8,420,293,0,2,1,1,50000\r\n"
host_seeds.append(b"\1" + inventory.encode())
host_seeds.append(b"\1" + b"id,model,title,emissionRate,windSpeeds,receptorDistances,ambientTemps\n"
                  b"vent,ktl,VENT,1,1;2;3,100 200,293 293 293 293 293 293\n")
host_seeds.append(b"\1" + b"id,model,title,cases.1.source.QMASS,cases.1.ISEL\nburst,puff,BURST,5000,2\n")
for data in host_seeds:
    put("fuzz_host_csv", data)

# The host's scenario values and sweep cells at the same edges: a number
# that stands alone as a value or cell (after "=", "[", "," or a blank),
# never digits inside a key such as automated.1.XMIN or inside a text.
# Only the seeds above are varied, never the corpus a fuzz run has grown.
HOST_VALUE = re.compile(rb"(?<=[=\[, ;\n])" + NUMBER.pattern + rb"(?=[\],; \r\n]|$)")
for data in host_seeds:
    for m in HOST_VALUE.finditer(data, 1):
        for v in EXTREMES:
            put("fuzz_host_csv", data[: m.start()] + v + data[m.end():])

# The depth check: every scenario and result of the tests (TOML byte 0
# even, JSON odd), and text nested just under, at and past the readers'
# limit of 64 levels by each kind of nesting, so the fuzzer starts at the
# edges the check must hold.
for p in sorted((root / "tests").rglob("*.toml")):
    put("fuzz_nesting", b"\0" + p.read_bytes())
for p in sorted((root / "tests").rglob("*.json"))[:40]:
    put("fuzz_nesting", b"\1" + p.read_bytes())
for n in (63, 64, 65, 200):
    key = ".".join(["a"] * n).encode()
    put("fuzz_nesting", b"\0[" + key + b"]\nx = 1\n")
    put("fuzz_nesting", b"\0[[" + key + b"]]\nx = 1\n")
    put("fuzz_nesting", b"\0[t]\n" + key + b" = 1\n")
    put("fuzz_nesting", b"\0x = {" + key + b" = [1, {b = 2}]}\n")
    put("fuzz_nesting", b"\0x = " + b"[" * n + b"1" + b"]" * n + b"\n")
    put("fuzz_nesting", b"\0x = " + b"{a = " * n + b"1" + b"}" * n + b"\n")
    put("fuzz_nesting", b"\0x = [\n" + b"[ # [\n" * n + b"\"]\"" + b"]\n" * (n + 1))
    put("fuzz_nesting", b"\1" + b"[" * n + b"\"]\\\"[\"" + b"]" * n)
    put("fuzz_nesting", b"\1" + b'{"a":' * n + b"1" + b"}" * n)
PY
for d in "$out"/*/; do
  echo "seeded $(basename "$d"): $(ls "$d" | wc -l) inputs"
done
