#!/usr/bin/python3
"""Writes cmake/hot-text.ld, the linker script fragment that gathers the code
the four programs run into one block at the start of their text.

    /usr/bin/python3 scripts/hot-text.py [BUILD_DIR]

A program's text is mapped from its file a window of 64 KB at each page
fault; a run touches a few hundred KB of its 1.3 MB of code (the C library's
start, the C++ runtime's, the model, the records, the display), spread over
most of the windows. Gathered, the same code sits in five windows: half of
the faults on code, a third less of the program mapped and unmapped again.

This script builds the programs in BUILD_DIR (default build/, the default
static link), links each once more with a link map, runs it under callgrind
on the benchmark's cases (bench/programs.sh) and lists, for every function
the runs executed, the input section that holds it: a function of the
project's own code or the C++ library by its own section, one of the C
library by its archive member. The string functions of the C library come in
variants for several instruction sets, chosen at start from the processor;
callgrind's processor takes an older one than this machine's, so the EVEX
and AVX-512 variants of each family used are listed too. The output is the
same for the same build; run it again when the programs' code has changed
much (a function that is missing from the list only lies where it would lie
without it). Needs valgrind.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(top, "build"))
output = os.path.join(top, "cmake", "hot-text.ld")
programs = ["valtor", "puff", "ktl", "faultbox"]


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def link_with_map(program, work):
    """Links PROGRAM again as the build links it, with a link map; returns
    the map's path and the program's."""
    commands = run(["ninja", "-C", build, "-t", "commands", f"{program}/{program}"],
                   capture_output=True, text=True).stdout.strip().splitlines()
    # ": && LINK && :", perhaps with steps after the link.
    link = commands[-1].split(" && ")[1]
    # The script itself is left out: the map should show the sections where
    # the default layout puts them.
    link = re.sub(r"\S*-Wl,-T,\S*hot-text\.ld", "", link)
    exe = os.path.join(work, program)
    mapfile = os.path.join(work, program + ".map")
    link = re.sub(r" -o \S+", f" -o {exe}", link, count=1)
    run(link + f" -Wl,--no-demangle -Wl,-Map={mapfile}", shell=True, cwd=build)
    return mapfile, exe


def prepare_case(program, exe, work):
    """A run directory with the benchmark's input for PROGRAM; returns it
    and the file that is standard input."""
    d = os.path.join(work, program + ".run")
    os.makedirs(d)
    stdin = "/dev/null"
    if program == "valtor":
        for f in ("VALTOR.IN", "DISTNUM"):
            shutil.copy(os.path.join(top, "examples", "valtor", f), d)
        stdin = os.path.join(d, "VALTOR.IN")
    elif program == "puff":
        shutil.copy(os.path.join(top, "tests", "puff", "cases", "two_cases", "IPUF.DAT"), d)
    elif program == "ktl":
        for f in ("KTLIN.DAT", "ERROR.OUT"):
            shutil.copy(os.path.join(top, "bench", "programs", "ktl_console", f), d)
        shutil.copy(os.path.join(build, "ktl", "ErMsg.Dat"), d)
    else:
        # The display a valtor run whose answers end early leaves.
        with open(os.path.join(d, "VALTOR.IN"), "w", newline="") as f:
            f.write("BENCHMARK: ANSWERS END EARLY\r\nP\r\n100\r\n")
        with open(os.path.join(d, "DISTNUM"), "w", newline="") as f:
            f.write("0 0\r\n")
        with open(os.path.join(d, "VALTOR.IN")) as answers:
            subprocess.run([os.path.join(build, "valtor", "valtor")], cwd=d, stdin=answers,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(d, "ERROR.OUT"), "w", newline="") as f:
            f.write("host data\r\n")
    return d, stdin


def executed_functions(program, exe, work):
    """The names (as linked) of the functions a run of EXE executed, in the
    order callgrind first names them."""
    d, stdin = prepare_case(program, exe, work)
    out = os.path.join(work, program + ".callgrind")
    with open(stdin) as answers:
        run(["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={out}", exe],
            cwd=d, stdin=answers, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    names = []
    for line in open(out, errors="replace"):
        m = re.match(r"^c?fn=\(\d+\) (.+)$", line.rstrip("\n"))
        if m and m.group(1) not in names:
            names.append(m.group(1))
    return names


def text_sections(mapfile):
    """The map's input sections of code: (section, archive member or object
    file, size, global symbols defined there)."""
    lines = open(mapfile, errors="replace").read().split("\n")
    start = lines.index("Linker script and memory map")
    sections, current = [], None
    i = start
    while i < len(lines):
        line = lines[i]
        head = re.match(r"^ (\.text\S*)\s*$", line)
        if head and i + 1 < len(lines):
            where = re.match(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", lines[i + 1])
            if where:
                current = [head.group(1), where.group(2), int(where.group(1), 16), []]
                sections.append(current)
                i += 2
                continue
        whole = re.match(r"^ (\.text\S*)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if whole:
            current = [whole.group(1), whole.group(3), int(whole.group(2), 16), []]
            sections.append(current)
        elif re.match(r"^ ?\S", line):
            current = None
        else:
            symbol = re.match(r"^\s+0x[0-9a-f]+\s+(\S+)\s*$", line)
            if symbol and current is not None:
                current[3].append(symbol.group(1))
        i += 1
    return sections


def pattern(section, source):
    """The linker script's input section description of SECTION of SOURCE."""
    member = re.match(r"^(?:.*/)?([^/()]+)\(([^)]+)\)$", source)
    if member:
        return f"*{member.group(1)}:{member.group(2)}({section})"
    return f"*({section})"


# The string functions' variants: FAMILY-VARIANT.o; the ones for the
# processors of today (EVEX, AVX-512) are listed beside each one run.
variant = re.compile(r"^(?P<family>[a-z_0-9]+)-(?:sse2|ssse3|sse4|sse4_1|sse4_2|avx|avx2|evex|avx512)\b.*\.o$")
modern = re.compile(r"^[a-z_0-9]+-(?:evex|avx512)(?:-unaligned-erms|-movbe)?\.o$")


def main():
    run(["cmake", "--build", build, "--target", *programs], stdout=subprocess.DEVNULL)
    lines, seen, total = [], set(), 0
    with tempfile.TemporaryDirectory() as work:
        for program in programs:
            mapfile, exe = link_with_map(program, work)
            sections = text_sections(mapfile)
            by_name = {s[0]: s for s in sections}
            by_symbol = {}
            for s in sections:
                for sym in s[3]:
                    by_symbol.setdefault(sym, s)
            members = {}
            for s in sections:
                m = re.match(r"^(?:.*/)?([^/()]+)\(([^)]+)\)$", s[1])
                if m:
                    members.setdefault(m.group(2), []).append(s)
            chosen = []
            for name in executed_functions(program, exe, work):
                s = by_name.get(".text." + name) or by_symbol.get(name)
                if s is None and re.search(r"[CD]1E", name):
                    # A complete constructor or destructor shares the base
                    # one's code and section.
                    s = by_name.get(".text." + re.sub(r"([CD])1E", r"\g<1>2E", name))
                if s is not None:
                    chosen.append(s)
            for s in list(chosen):
                m = re.match(r"^(?:.*/)?[^/()]+\(([^)]+)\)$", s[1])
                family = variant.match(m.group(1)) if m else None
                if family:
                    for member, parts in sorted(members.items()):
                        if member.startswith(family.group("family") + "-") and modern.match(member):
                            chosen.extend(p for p in parts if not p[0].endswith(".rtm"))
            for section, source, size, _ in chosen:
                p = pattern(section, source)
                if size == 0 or p in seen:
                    continue
                seen.add(p)
                total += size
                lines.append(p)
            print(f"{program}: {len(chosen)} sections", file=sys.stderr)
    with open(output, "w") as f:
        f.write("/* The code the programs run, gathered at the start of their text: written\n"
                "   by scripts/hot-text.py (which says why and how), "
                f"{len(lines)} sections, {total // 1024} KB\n"
                "   in the default link. */\n")
        f.write("SECTIONS\n{\n  .text.hot :\n  {\n    *(.text.startup .text.startup.*)\n")
        for p in lines:
            f.write(f"    {p}\n")
        f.write("  }\n}\nINSERT BEFORE .text;\n")
    print(f"wrote {output}: {len(lines)} sections, {total // 1024} KB", file=sys.stderr)


if __name__ == "__main__":
    main()
