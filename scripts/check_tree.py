#!/usr/bin/env python3
"""Checks the shape of the tree; prints each fault and exits 1 when there is any.

- The libraries (console/, mathfuncs/) have no circle of includes between their modules (a
  module is a stem: a.h and a.cpp); console/terminal.cpp includes no header of the console
  but terminal.h, stop.h and the processor-specific pieces float_traps.h and signal_context.h.
- No test support is left in the libraries: every header there is reached from the product
  code (the libraries' and programs' sources), and every source there is built into its
  library and includes nothing of the tests.
- No CMake file guards with if(EXISTS ...) or if(TARGET ...).
- ARCHITECTURE.md names every source file outside tests/ and fuzz/: each .cpp, .c, .h, .sh, .py,
  .1, .cmake and CMakeLists.txt, and .ci/run. A name in backticks counts under the folder of
  its section ("## console/ ..."); one with a slash, or in a section of no folder, is a path
  from the top.

Usage: scripts/check_tree.py [REPO]
"""

import fnmatch
import os
import re
import subprocess
import sys

LIBRARIES = ["console", "mathfuncs"]
PROGRAMS = ["cosecdemo", "mathdemo", "recode", "codetable", "keytable"]
SOURCE_PATTERNS = ["*.cpp", "*.c", "*.h", "*.sh", "*.py", "*.1", "*.cmake", "CMakeLists.txt"]
SOURCE_EXTRAS = [".ci/run"]
# The processor-specific pieces of the platform layer, which terminal.cpp uses.
TERMINAL_MAY_INCLUDE = {"terminal.h", "stop.h", "float_traps.h", "signal_context.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s+<([^>]+)>", re.M)


def is_test(name):
    return name.endswith("_test.cpp")


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def folder_files(repo, folder):
    path = os.path.join(repo, folder)
    return sorted(n for n in os.listdir(path) if os.path.isfile(os.path.join(path, n)))


def tracked_files(repo):
    out = subprocess.run(
        ["git", "-C", repo, "ls-files", "--cached", "--others", "--exclude-standard"],
        check=True, capture_output=True, text=True).stdout
    return sorted(set(p for p in out.splitlines() if os.path.exists(os.path.join(repo, p))))


def module_of(path):
    folder, name = os.path.split(path)
    return folder + "/" + os.path.splitext(name)[0]


def resolve(repo, folder, header):
    """The repository path of an included header, or None for one outside the libraries."""
    for place in [folder] + LIBRARIES:
        if os.path.isfile(os.path.join(repo, place, header)):
            return place + "/" + header
    return None


def find_cycle(graph):
    """A circle in graph (node -> set of nodes) as a list of nodes, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def check_includes(repo, faults):
    graph = {}
    for lib in LIBRARIES:
        for name in folder_files(repo, lib):
            if is_test(name) or not name.endswith((".cpp", ".h")):
                continue
            path = lib + "/" + name
            graph.setdefault(module_of(path), set())
            for header in INCLUDE.findall(read(os.path.join(repo, path))):
                target = resolve(repo, lib, header)
                if target and module_of(target) != module_of(path):
                    graph[module_of(path)].add(module_of(target))
    cycle = find_cycle(graph)
    if cycle:
        faults.append("circle of includes: " + " -> ".join(cycle))

    own = set(n for n in folder_files(repo, "console") if n.endswith(".h"))
    for header in INCLUDE.findall(read(os.path.join(repo, "console/terminal.cpp"))):
        if header in own and header not in TERMINAL_MAY_INCLUDE:
            faults.append("console/terminal.cpp includes " + header)


def check_no_test_support(repo, faults):
    product = []
    for folder in LIBRARIES + PROGRAMS:
        product += [folder + "/" + n for n in folder_files(repo, folder)
                    if n.endswith(".cpp") and not is_test(n)]
    reached = set()
    todo = list(product)
    while todo:
        path = todo.pop()
        folder = os.path.dirname(path)
        for header in INCLUDE.findall(read(os.path.join(repo, path))):
            target = resolve(repo, folder, header)
            if target and target not in reached:
                reached.add(target)
                todo.append(target)
    support = re.compile(r"gtest|gmock|program_run|spawn\.h|harness")
    for lib in LIBRARIES:
        listed = read(os.path.join(repo, lib, "CMakeLists.txt"))
        globbed = "GLOB" in listed and "*.cpp" in listed
        for name in folder_files(repo, lib):
            path = lib + "/" + name
            if is_test(name) or not name.endswith((".cpp", ".h")):
                continue
            if "test" in name:
                faults.append(path + ": test support in a library folder")
            if name.endswith(".h") and path not in reached:
                faults.append(path + ": no product source includes it (test support?)")
            if name.endswith(".cpp") and not globbed and name not in listed:
                faults.append(path + ": not built into the library " + lib)
            text = read(os.path.join(repo, path))
            for header in INCLUDE.findall(text) + SYSTEM_INCLUDE.findall(text):
                if support.search(header):
                    faults.append(path + ": includes the tests' " + header)


def check_cmake(repo, files, faults):
    guard = re.compile(r"\bif\s*\(\s*(NOT\s+)?(EXISTS|TARGET)\b", re.I)
    for path in files:
        if os.path.basename(path) == "CMakeLists.txt" or path.endswith(".cmake"):
            for number, line in enumerate(read(os.path.join(repo, path)).splitlines(), 1):
                if guard.search(line):
                    faults.append("%s:%d: %s" % (path, number, line.strip()))


def architecture_names(text):
    """Every path ARCHITECTURE.md names: in backticks, as written and under its section."""
    names = set()
    folder = ""
    for line in text.splitlines():
        heading = re.match(r"^##+\s+`?([^\s`]+/)`?", line)
        if line.startswith("#"):
            folder = heading.group(1) if heading else ""
        for name in re.findall(r"`([^`\s]+)`", line):
            # A bare name belongs to the section's folder; a path is from the top.
            names.add((name if "/" in name or not folder else folder + name).strip("/"))
    return names


def check_architecture(repo, files, faults):
    names = architecture_names(read(os.path.join(repo, "ARCHITECTURE.md")))
    for path in files:
        if path.startswith(("tests/", "fuzz/")):
            continue
        base = os.path.basename(path)
        if path in SOURCE_EXTRAS or any(fnmatch.fnmatch(base, p) for p in SOURCE_PATTERNS):
            if path not in names:
                faults.append("ARCHITECTURE.md does not name " + path)


def self_check():
    """The circle finder must see the circle it is here for, and no other."""
    return (find_cycle({"a": {"b"}, "b": {"a"}}) == ["a", "b", "a"]
            and find_cycle({"a": {"b"}, "b": {"c"}, "c": set()}) is None
            and find_cycle({"a": {"b"}, "b": {"c"}, "c": {"a"}}) is not None)


def main():
    repo = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    if not self_check():
        print("check_tree: the circle finder is broken")
        return 1
    files = tracked_files(repo)
    faults = []
    check_includes(repo, faults)
    check_no_test_support(repo, faults)
    check_cmake(repo, files, faults)
    check_architecture(repo, files, faults)
    for fault in faults:
        print("check_tree: " + fault)
    if not faults:
        print("check_tree: no circle of includes, no test support in the libraries, "
              "no CMake guards, every source file in ARCHITECTURE.md")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
