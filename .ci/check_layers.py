#!/usr/bin/env python3
"""Fails when an #include under src/ runs against the floors of the layout.

Each folder may include itself and the folders below it:

    lifecycle > filter > output > textfile > {runtime, platform} > base

runtime and platform stand side by side and include nothing of each other. Inside platform the
machines (posix, windows, sim) may use the shared platform folder, never each other, and the shared
folder uses none of them. Only the POSIX machine includes POSIX headers, only the Windows machine
<windows.h> and its kin. src/Main.cpp, the composition root, may include anything.

Usage: check_layers.py [SRC_DIR]   (default: the src/ beside this script's folder)
"""
import pathlib
import re
import sys

BELOW = {
    "base": set(),
    "platform": {"base"},
    "runtime": {"base"},
    "textfile": {"runtime", "platform", "base"},
    "output": {"textfile", "runtime", "platform", "base"},
    "filter": {"output", "textfile", "runtime", "platform", "base"},
    "lifecycle": {"filter", "output", "textfile", "runtime", "platform", "base"},
}
MACHINES = {"posix", "windows", "sim"}

POSIX_HEADERS = re.compile(
    r"^(unistd|fcntl|termios|signal|poll|dirent|pthread|dlfcn|pwd|grp|libgen|spawn|sched|syslog|"
    r"sys/.*|netinet/.*|arpa/.*)\.h$")
WINDOWS_HEADERS = re.compile(r"^(windows|winbase|winnt|winioctl|io|conio|direct|process|shlwapi|"
                             r"fileapi|processenv|consoleapi.*|synchapi|handleapi)\.h$", re.IGNORECASE)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def room(rel):
    """The floor a path under src/ belongs to: 'lifecycle', 'platform', 'platform/posix', ..."""
    parts = rel.parts
    if len(parts) < 2:
        return None  # a file at the top of src/ (the program's entry)
    if parts[0] == "platform" and len(parts) >= 3 and parts[1] in MACHINES:
        return "platform/" + parts[1]
    return parts[0]


def allowed(src_room, dst_room):
    if src_room == dst_room:
        return True
    if src_room.startswith("platform/"):
        return dst_room in ("platform", "base")
    if dst_room.startswith("platform/"):
        return False  # the shared floors never reach a machine
    return dst_room in BELOW.get(src_room, set())


def main():
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src"
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".hpp", ".cpp", ".cc", ".c"):
            continue
        rel = path.relative_to(src)
        here = room(rel)
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            where = f"{path.relative_to(src.parent)}:{number}"
            if kind == "<":
                if POSIX_HEADERS.match(name) and here != "platform/posix":
                    faults.append(f"{where}: <{name}> is a POSIX header outside src/platform/posix")
                if WINDOWS_HEADERS.match(name) and here != "platform/windows":
                    faults.append(f"{where}: <{name}> is a Windows header outside src/platform/windows")
                continue
            if here is None:
                continue
            target = room(pathlib.PurePosixPath(name))
            if target is None or not (src / name).exists():
                faults.append(f"{where}: \"{name}\" is not a path under src/")
                continue
            if not allowed(here, target):
                faults.append(f"{where}: {here} includes {target} (\"{name}\"), a floor it may not use")
    for fault in faults:
        print(fault)
    print(f"layers: {len(faults)} back-arrow(s)" if faults else "layers: every include points down")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
