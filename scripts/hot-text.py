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
library by its archive member (code optimised at link time by its section in
any of the link's temporary objects). The string functions of the C library come in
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


def link_with_map(program, work, script=None):
    """Links PROGRAM again as the build links it, with a link map and the
    script SCRIPT instead of the tree's (none: the default layout); returns
    the map's path and the program's."""
    commands = run(["ninja", "-C", build, "-t", "commands", f"{program}/{program}"],
                   capture_output=True, text=True).stdout.strip().splitlines()
    # ": && LINK && :", perhaps with steps after the link.
    link = commands[-1].split(" && ")[1]
    link = re.sub(r"\S*-Wl,-T,\S*hot-text\.ld", "", link)
    if script:
        link += f" -Wl,-T,{script}"
    exe = os.path.join(work, program)
    mapfile = os.path.join(work, program + ".map")
    link = re.sub(r" -o \S+", f" -o {exe}", link, count=1)
    run(link + f" -Wl,--no-demangle -Wl,-Map={mapfile}", shell=True, cwd=build)
    return mapfile, exe


def prepare_case(program, exe, work):
    """A run directory with the benchmark's input for PROGRAM; returns it
    and the file that is standard input."""
    d = tempfile.mkdtemp(prefix=program + ".run.", dir=work)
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
    """The map's input sections of code, each [section, archive member or
    object file, address, size, global symbols defined there]."""
    lines = open(mapfile, errors="replace").read().split("\n")
    sections, current = [], None
    i = lines.index("Linker script and memory map")
    while i < len(lines):
        line = lines[i]
        head = re.match(r"^ (\.text\S*)\s*$", line)
        if head and i + 1 < len(lines):
            where = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", lines[i + 1])
            if where:
                current = [head.group(1), where.group(3), int(where.group(1), 16), int(where.group(2), 16), []]
                sections.append(current)
                i += 2
                continue
        whole = re.match(r"^ (\.text\S*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if whole:
            current = [whole.group(1), whole.group(4), int(whole.group(2), 16), int(whole.group(3), 16), []]
            sections.append(current)
        elif re.match(r"^ ?\S", line):
            current = None
        else:
            symbol = re.match(r"^\s+0x[0-9a-f]+\s+(\S+)\s*$", line)
            if symbol and current is not None:
                current[4].append(symbol.group(1))
        i += 1
    return sections


def pattern(section, source):
    """The linker script's input section description of SECTION of SOURCE
    (an archive member, or an object file such as the start files). Code
    optimised at link time (the physics) comes from the link's own temporary
    objects, whose names change from one link to the next."""
    member = re.match(r"^(?:.*/)?([^/()]+)\(([^)]+)\)$", source)
    if member:
        return f"*{member.group(1)}:{member.group(2)}({section})"
    if source.endswith(".ltrans.o"):
        return f"*.ltrans.o({section})"
    return f"*{os.path.basename(source)}({section})"


# The string functions' variants: FAMILY-VARIANT.o; the ones for the
# processors of today (EVEX, AVX-512) are listed beside each one run.
variant = re.compile(r"^(?P<family>[a-z_0-9]+)-(?:sse2|ssse3|sse4|sse4_1|sse4_2|avx|avx2|evex|avx512)\b.*\.o$")
modern = re.compile(r"^[a-z_0-9]+-(?:evex|avx512)(?:-unaligned-erms|-movbe)?\.o$")


class Layout:
    """The code sections of one program's link, found by name, symbol and
    address."""

    def __init__(self, mapfile):
        self.sections = text_sections(mapfile)
        self.by_name = {s[0]: s for s in self.sections}
        self.by_symbol = {}
        self.members = {}
        for s in self.sections:
            for sym in s[4]:
                self.by_symbol.setdefault(sym, s)
            m = re.match(r"^(?:.*/)?[^/()]+\(([^)]+)\)$", s[1])
            if m:
                self.members.setdefault(m.group(1), []).append(s)

    def holding(self, name):
        """The section of the function NAME, or of the address "0x..."."""
        if name.startswith("(below main)"):
            name = "__libc_start_main"
        if re.match(r"^0x[0-9a-f]+$", name):
            address = int(name, 16)
            return next((s for s in self.sections if s[2] <= address < s[2] + s[3]), None)
        s = self.by_name.get(".text." + name) or self.by_symbol.get(name)
        if s is None and re.search(r"[CD]1E", name):
            # A complete constructor or destructor shares the base one's
            # code and section.
            s = self.by_name.get(".text." + re.sub(r"([CD])1E", r"\g<1>2E", name))
        return s

    def with_variants(self, chosen):
        """CHOSEN and the modern variants of the string functions in it."""
        out = list(chosen)
        for s in chosen:
            m = re.match(r"^(?:.*/)?[^/()]+\(([^)]+)\)$", s[1])
            family = variant.match(m.group(1)) if m else None
            if family:
                for member, parts in sorted(self.members.items()):
                    if member.startswith(family.group("family") + "-") and modern.match(member):
                        out.extend(p for p in parts if not p[0].endswith(".rtm"))
        return out


def faults_outside(program, exe, work):
    """The functions whose code a native run of EXE fetched from a page of
    its text outside the gathered block, by name (perf's page faults)."""
    d, stdin = prepare_case(program, exe, work)
    data = os.path.join(work, program + ".perf")
    with open(stdin) as answers:
        run(["perf", "record", "-q", "-e", "page-faults", "-c", "1", "-d", "-o", data, exe],
            cwd=d, stdin=answers, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    text = run(["perf", "script", "-i", data, "--no-demangle", "-F", "ip,sym,addr"],
               capture_output=True, text=True).stdout
    names = []
    for line in text.splitlines():
        # ADDRESS ITS-SYMBOL IP FUNCTION; an instruction fetch faults at the
        # instruction's own address.
        f = line.split()
        if len(f) == 4 and f[0] == f[2] and f[3] != "[unknown]" and f[3] not in names:
            names.append(f[3])
    return names


def write_script(path, patterns, total):
    with open(path, "w") as f:
        f.write("/* The code the programs run, gathered at the start of their text: written\n"
                "   by scripts/hot-text.py (which says why and how), "
                f"{len(patterns)} sections, {total // 1024} KB\n"
                "   in the default link. */\n")
        f.write("SECTIONS\n{\n  .text.hot :\n  {\n    *(.text.startup .text.startup.*)\n")
        for p in patterns:
            f.write(f"    {p}\n")
        f.write("  }\n}\nINSERT BEFORE .text;\n")


def main():
    run(["cmake", "--build", build, "--target", *programs], stdout=subprocess.DEVNULL)
    patterns, total = [], 0

    def take(sections):
        nonlocal total
        added = 0
        for section, source, _, size, _ in sections:
            p = pattern(section, source)
            if size > 0 and p not in patterns:
                patterns.append(p)
                total += size
                added += 1
        return added

    with tempfile.TemporaryDirectory() as work:
        for program in programs:
            mapfile, exe = link_with_map(program, work)
            layout = Layout(mapfile)
            chosen = [s for s in map(layout.holding, executed_functions(program, exe, work)) if s]
            take(layout.with_variants(chosen))
        # What runs natively but not under callgrind (the system's vDSO,
        # locks taken only on a real processor): linked with the block as
        # it stands, each program's faults on code outside it name the
        # functions to add, until there are none.
        script = os.path.join(work, "hot-text.ld")
        for _ in range(4):
            write_script(script, patterns, total)
            added = 0
            for program in programs:
                mapfile, exe = link_with_map(program, work, script)
                layout = Layout(mapfile)
                hot = {p for p in patterns}
                outside = [s for s in map(layout.holding, faults_outside(program, exe, work))
                           if s and pattern(s[0], s[1]) not in hot and not s[0].startswith(".text.startup")]
                added += take(outside)
            print(f"native pass: {added} sections added", file=sys.stderr)
            if added == 0:
                break
    write_script(output, patterns, total)
    print(f"wrote {output}: {len(patterns)} sections, {total // 1024} KB", file=sys.stderr)


if __name__ == "__main__":
    main()
