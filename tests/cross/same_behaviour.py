#!/usr/bin/env python3
"""Runs every program of two builds, the x86-64 one and the aarch64 one (under its emulator),
with the same piped keys and no screen, and compares what each leaves: the final screen on
standard output, standard error, every file of its folder and the exit status. The places of
"Runtime error NNN at XXXX:XXXX." lines are masked: they are offsets in each build's own code.

Usage: same_behaviour.py NATIVE_BUILD CROSS_BUILD EMULATOR_WORD...
Prints one line per run and a diff for each difference; exits 1 when any run differs.
"""

import difflib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PLACE = re.compile(rb"(Runtime error [0-9]{3} at )[0-9A-F]{4}:[0-9A-F]{4}\.")
VALUE = re.compile(r": *-?[0-9]+\.[0-9]{4}$")
DOWN = "\x1b[B"
# Long enough for a program under the emulator to reach its first key wait.
signal_after_s = 3


def every_byte_text():
    """Lines holding every byte value but 13 and 26, 16 to a line with CR LF; then a 26, which
    ends the text, and bytes after it that are never read."""
    values = [b for b in range(256) if b not in (13, 26)]
    lines = [bytes(values[i:i + 16]) for i in range(0, len(values), 16)]
    return b"\r\n".join(lines) + b"\r\n" + b"\x1a" + b"after the end\r\n"


def runs():
    """(name, program, arguments, keys (None: no key, a SIGTERM after a while), files before the
    run: name -> bytes, or None for a folder)."""
    text = every_byte_text()
    cases = [
        ("cosecdemo", "cosecdemo/cosecdemo", [], b"typed\r", {}),
        # Ended by SIGTERM at its first key wait: the whole first screen, whose top row the
        # "^C" of an end of piped keys would scroll away.
        ("mathdemo, first screen", "mathdemo/mathdemo", [], None, {}),
        ("mathdemo, second screen", "mathdemo/mathdemo", [], b"x", {}),
        ("mathdemo, to the end", "mathdemo/mathdemo", [], b"xx", {}),
        ("codetable, first screen", "codetable/codetable", [], b"", {}),
        ("codetable, to the end", "codetable/codetable", [], b"xx", {}),
        ("keytable", "keytable/keytable", [],
         b"Enter\r\rF1\r\x1bOPUp\r\x1b[AYa\r\xd1\x8f" b"q\r\x1b", {}),
        ("keytable, appending", "keytable/keytable", [], b"Tab\r\tq\r\x1b",
         {"klavishi.txt": b"| Old          : 1   |\r\n\r\n"}),
        ("keytable, klavishi.txt a folder", "keytable/keytable", [], b"\x1b",
         {"klavishi.txt": None}),
        ("recode, Esc", "recode/recode", [], b"\x1b", {"text.txt": text}),
        ("recode, no text.txt", "recode/recode", [], b"\r\r", {}),
        ("recode, decode.txt a folder", "recode/recode", [], b"\r\r",
         {"text.txt": text, "decode.txt": None}),
        ("recode, a usage error", "recode/recode", ["--bogus"], b"", {}),
        ("recode --help", "recode/recode", ["--help"], b"", {}),
        ("math stop in a row", "tests/programs/stopping_row", [], b"\r", {}),
        ("overflow inside the math library", "tests/programs/library_fault", [], b"\r", {}),
    ]
    for direction in range(6):
        keys = (DOWN * direction + "\r").encode() + b"\r"
        cases.append(("recode, direction %d, every byte" % (direction + 1), "recode/recode", [],
                      keys, {"text.txt": text}))
    return cases


def run(command, keys, files):
    """Runs command in a new folder holding files; returns its outcome as a dict."""
    folder = tempfile.mkdtemp(prefix="same-behaviour-")
    try:
        for name, data in files.items():
            path = os.path.join(folder, name)
            if data is None:
                os.mkdir(path)
            else:
                with open(path, "wb") as f:
                    f.write(data)
        env = dict(os.environ)
        env.pop("TERM", None)
        if keys is None:
            child = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, cwd=folder, env=env)
            time.sleep(signal_after_s)
            child.send_signal(signal.SIGTERM)
            stdout, stderr = child.communicate(timeout=120)
            done = subprocess.CompletedProcess(command, child.returncode, stdout, stderr)
        else:
            done = subprocess.run(command, input=keys, cwd=folder, capture_output=True, env=env,
                                  timeout=120)
        left = {}
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    left[name] = f.read()
            else:
                left[name] = b"(a folder)"
        return {
            "status": done.returncode,
            "screen": PLACE.sub(rb"\1XXXX:XXXX.", done.stdout),
            "stderr": PLACE.sub(rb"\1XXXX:XXXX.", done.stderr),
            "files": left,
        }
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def differences(native, cross):
    """Lines telling how two outcomes differ; none when they are the same."""
    out = []
    if native["status"] != cross["status"]:
        out.append("exit status: x86-64 %d, aarch64 %d" % (native["status"], cross["status"]))
    parts = [("final screen", native["screen"], cross["screen"]),
             ("standard error", native["stderr"], cross["stderr"])]
    for name in sorted(set(native["files"]) | set(cross["files"])):
        parts.append((name, native["files"].get(name, b"(missing)"),
                      cross["files"].get(name, b"(missing)")))
    for what, a, b in parts:
        if a != b:
            out.append(what + " differs:")
            out.extend(difflib.unified_diff(
                a.decode("utf-8", "backslashreplace").splitlines(),
                b.decode("utf-8", "backslashreplace").splitlines(),
                "x86-64", "aarch64", lineterm="", n=1))
    return out


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    native_build, cross_build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    emulator = sys.argv[3:]
    failed = 0
    math_values = []
    for name, program, args, keys, files in runs():
        native = run([os.path.join(native_build, program)] + args, keys, files)
        cross = run(emulator + [os.path.join(cross_build, program)] + args, keys, files)
        found = differences(native, cross)
        print("%-40s status %4d  %s" % (name, native["status"], "differs" if found else "same"))
        for line in found:
            print("    " + line)
        failed += bool(found)
        if name in ("mathdemo, first screen", "mathdemo, second screen"):
            screen = native["screen"].decode("utf-8")
            math_values += [l for l in screen.splitlines() if VALUE.search(l)]
    # The two mathdemo screens together hold its 22 values, compared above.
    if len(math_values) != 22:
        print("mathdemo's screens show %d values, not 22" % len(math_values))
        failed += 1
    else:
        print("mathdemo's 22 values are the same")
    print("%d runs differ" % failed if failed else "every run is the same on both builds")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
