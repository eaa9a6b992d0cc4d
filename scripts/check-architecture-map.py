#!/usr/bin/env python3
"""Checks that docs/architecture.md names every source file and library.

Every source file under the folders of the code (C++ sources and headers,
the web page's assets, the Python package's own files) must be named in the
table of its folder in the "Every source file" section, and every file named
there must exist. Every library those folders' CMakeLists.txt add (the
Python module included) must have its row in the table of libraries.

Usage: check-architecture-map.py SOURCE_ROOT
Exit status 0 when the map holds, 1 with one line per fault when not.
"""
import os
import re
import sys

ROOTS = ["engine", "records", "textdisplay", "platform", "floatmath", "valtor", "puff", "ktl", "faultbox",
         "host", "python", "wasm"]
EXTENSIONS = {".cpp", ".h", ".js", ".css", ".html", ".py", ".pyi"}
# Folders under the roots that hold no source of the code itself.
SKIPPED = {"python/tests", "__pycache__"}
SECTION = "## Every source file"


def source_files(top):
    found = set()
    for root in ROOTS:
        for folder, dirs, files in os.walk(os.path.join(top, root)):
            rel = os.path.relpath(folder, top).replace(os.sep, "/")
            dirs[:] = sorted(d for d in dirs if d not in SKIPPED and f"{rel}/{d}" not in SKIPPED)
            for name in files:
                if os.path.splitext(name)[1] in EXTENSIONS:
                    found.add(f"{rel}/{name}")
    return found


def named_files(text, faults):
    """The files of the section, by path; faults for rows that name none or
    give no job, and for files named twice."""
    start = text.find("\n" + SECTION + "\n")
    if start < 0:
        faults.append(f'docs/architecture.md has no "{SECTION}" section')
        return set()
    end = text.find("\n## ", start + 1)
    section = text[start:end if end >= 0 else len(text)]
    named, folder = set(), None
    for number, line in enumerate(section.splitlines()):
        heading = re.fullmatch(r"### `([^`]+/)`", line.strip())
        if heading:
            folder = heading.group(1)
            continue
        if not line.startswith("|") or folder is None:
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if cells[0] in ("file", "---") or set(cells[0]) <= {"-"}:
            continue
        names = re.findall(r"`([^`]+)`", cells[0])
        if not names or len(cells) < 2 or not cells[1]:
            faults.append(f"docs/architecture.md: in {folder}, the row '{line.strip()}' names no file or no job")
        for name in names:
            path = folder + name
            if path in named:
                faults.append(f"docs/architecture.md names {path} twice")
            named.add(path)
    return named


def libraries(top):
    found = set()
    pattern = re.compile(r"^\s*(?:add_library|pybind11_add_module)\(\s*([A-Za-z0-9_]+)", re.M)
    for root in ROOTS:
        for folder, dirs, files in os.walk(os.path.join(top, root)):
            rel = os.path.relpath(folder, top).replace(os.sep, "/")
            dirs[:] = sorted(d for d in dirs if f"{rel}/{d}" not in SKIPPED)
            if "CMakeLists.txt" in files:
                with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
                    found.update(pattern.findall(f.read()))
    return found


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    with open(os.path.join(top, "docs", "architecture.md"), encoding="utf-8") as f:
        text = f.read()
    faults = []
    named = named_files(text, faults)
    actual = source_files(top)
    for path in sorted(actual - named):
        faults.append(f"{path} is not named in docs/architecture.md (add a line for it in the table of its folder)")
    for path in sorted(named - actual):
        faults.append(f"docs/architecture.md names {path}, which does not exist")
    for library in sorted(libraries(top)):
        if f"| `{library}` |" not in text:
            faults.append(f"the library {library} has no row in the table of libraries of docs/architecture.md")
    for fault in faults:
        print(fault)
    if not faults:
        print(f"docs/architecture.md names all {len(actual)} source files and {len(libraries(top))} libraries")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
