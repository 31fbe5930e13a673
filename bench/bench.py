#!/usr/bin/env python3
"""Throughput and memory of sift_nl beside grep, sed, awk, dd and cat.

    bench/bench.py [--runs N] [--big-mb MB] [--bin PATH] [--bin-exact PATH] [--bin-base PATH] [--work DIR] ...

Generates nodelists (bench/nodelist_gen.py, cached in the work directory), builds the release
binary unless --bin is given, and runs each tool on the same input in one directory, standard output
redirected to a file, every tool writing its own output file there. The tools take turns (the order
rotating each round), one warm-up round first; the table shows medians. Before each timed run the
tool's old output file is removed and the file system synced, so that no run pays for the previous
one's dirty pages. Peak resident memory comes from GNU time (%M) in a run of its own.
--bin-exact adds, beside sift_nl, a build of it with the bulk line engine switched off
(-DSIFT_FORCE_EXACT=ON), whose output and messages are checked the same way. --bin-base does the same
for a build of an earlier commit ("sift_nl base"), so that a change is measured side by side with
what it changes, in the same rounds, and then once more with the two alone, in turn, over many
rounds: the figure to read for a small difference. The targets for the
large input depend on the work directory's file system (tmpfs or not), which the report names.

sift_nl's nodelist.out and its messages are checked against a reference made here in Python from
the line rules (a clean input of CR LF lines: each line that holds "voxle" in any case is dropped,
every other one written with CR LF, the final 0x1A not copied).

--fifo adds a run of a --fifo-gb (5) GB input streamed through a named pipe nodelist.199, fed by a
generator process; its counts, the checksum of its output and its peak memory are checked.

--doc FILE writes the run's tables and targets, with the machine, the date and the commit they come
from, into FILE between the lines "<!-- bench:FS:begin -->" and "<!-- bench:FS:end -->", FS being the
work directory's file system (ext4, tmpfs): doc/performance.md is made that way, never by hand.
"""

import argparse
import datetime
import hashlib
import platform
import re
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import nodelist_gen  # noqa: E402

KEY = b"voxle"
# dd copies in 64 KB reads and writes through the program, as sift_nl's host buffers do; cat lets the
# kernel copy the file without handing its bytes to the program.
TOOLS = ("sift_nl", "grep", "sed", "awk", "dd", "cat")
ENV = {"LC_ALL": "C", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
# What the run reports, kept for --doc as Markdown lines.
REPORT = []
# A build with the bulk line engine switched off (-DSIFT_FORCE_EXACT=ON), measured beside the program
# when --bin-exact names one.
EXACT_BINARY = [None]
# A build of an earlier commit, measured beside the program when --bin-base names one.
BASE_BINARY = [None]
# The log of each build of sift_nl measured.
SIFT_LOGS = {"sift_nl": "sift.log", "sift_nl exact": "sift-exact.log", "sift_nl base": "sift-base.log"}


def tool_command(tool, binary):
    """The command line of a tool run in a directory holding nodelist.199, the file its standard output
    goes to, and the files it writes itself."""
    if tool == "sift_nl":
        return [binary], "sift.log", ["nodelist.out"]
    if tool == "sift_nl exact":
        return [EXACT_BINARY[0]], "sift-exact.log", ["nodelist.out"]
    if tool == "sift_nl base":
        return [BASE_BINARY[0]], "sift-base.log", ["nodelist.out"]
    if tool == "grep":
        return ["grep", "-v", "-i", "voxle", "nodelist.199"], "grep.out", []
    if tool == "sed":
        return ["sed", "/[vV][oO][xX][lL][eE]/d", "nodelist.199"], "sed.out", []
    if tool == "awk":
        return ["awk", 'index(tolower($0), "voxle") == 0', "nodelist.199"], "awk.out", []
    if tool == "dd":
        return ["dd", "if=nodelist.199", "of=dd.out", "bs=64K", "status=none"], "dd.log", ["dd.out"]
    if tool == "cat":
        return ["cat", "nodelist.199"], "cat.out", []
    raise ValueError(tool)


# --- Inputs and the reference ----------------------------------------------------------------------

def input_file(work, size, seed):
    path = os.path.join(work, "gen-%d-%d.199" % (size, seed))
    if not os.path.exists(path):
        print("generating %s (%d bytes, seed %d)" % (path, size, seed), flush=True)
        tmp = path + ".part"
        with open(tmp, "wb") as out:
            nodelist_gen.generate(size, seed, out)
        os.replace(tmp, path)
    return path


class Reference:
    """What sift_nl must make of a clean input: the output's checksum and size, and the counts."""

    def __init__(self):
        self.sha = hashlib.sha256()
        self.size = 0
        self.read = 0
        self.dropped_numbers = []

    def feed_lines(self, lines):
        kept = []
        for line in lines:
            self.read += 1
            if KEY in line.lower():
                self.dropped_numbers.append(self.read)
            else:
                kept.append(line)
        if kept:
            data = b"\r\n".join(kept) + b"\r\n"
            self.sha.update(data)
            self.size += len(data)

    def log(self):
        parts = [b"Working...\r\n"]
        parts.extend(b"Dropped line %d\r\n" % n for n in self.dropped_numbers)
        dropped = len(self.dropped_numbers)
        parts.append(b"Read %d lines, wrote %d lines, dropped %d lines.\r\n" % (self.read, self.read - dropped, dropped))
        return b"".join(parts)


def reference_of(path):
    """Reads a clean nodelist (CR LF lines, no NUL, no lone CR or LF, 0x1A only as its last byte)."""
    ref = Reference()
    rest = b""
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 24)
            if not block:
                break
            data = rest + block
            if b"\x00" in data:
                raise SystemExit("%s is not a clean input: it holds NUL" % path)
            lines = data.split(b"\r\n")
            rest = lines.pop()
            for line in lines:
                if b"\r" in line or b"\n" in line or b"\x1a" in line:
                    raise SystemExit("%s is not a clean input: a lone CR, LF or 0x1A inside a line" % path)
            ref.feed_lines(lines)
    if rest not in (b"", b"\x1a"):
        raise SystemExit("%s is not a clean input: it does not end in CR LF and 0x1A" % path)
    return ref


def file_sha(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 22)
            if not block:
                return h.hexdigest()
            h.update(block)


def check_sift(run_dir, ref, what, log="sift.log"):
    problems = []
    out = os.path.join(run_dir, "nodelist.out")
    if os.path.getsize(out) != ref.size or file_sha(out) != ref.sha.hexdigest():
        problems.append("nodelist.out differs from the reference")
    with open(os.path.join(run_dir, log), "rb") as f:
        if f.read() != ref.log():
            problems.append("the messages differ from the reference")
    if problems:
        raise SystemExit("%s: %s" % (what, "; ".join(problems)))


def check_grep(run_dir, ref, what):
    # grep copies the final 0x1A as a last line of its own, with a line end it adds.
    path = os.path.join(run_dir, "grep.out")
    with open(path, "rb+") as f:
        f.seek(-2, os.SEEK_END)
        tail = f.read()
    if tail != b"\x1a\n":
        raise SystemExit("%s: grep.out does not end in the copied 0x1A" % what)
    h = hashlib.sha256()
    with open(path, "rb") as f:
        remaining = os.path.getsize(path) - 2
        while remaining > 0:
            block = f.read(min(remaining, 1 << 22))
            h.update(block)
            remaining -= len(block)
    if h.hexdigest() != ref.sha.hexdigest():
        raise SystemExit("%s: grep's output and the reference differ" % what)


# --- Running -------------------------------------------------------------------------------------

def prepare_dir(run_dir, source):
    os.makedirs(run_dir, exist_ok=True)
    link = os.path.join(run_dir, "nodelist.199")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.path.abspath(source), link)


def remove_outputs(run_dir, tool):
    _, stdout_name, written = tool_command(tool, "")
    for name in [stdout_name] + written:
        path = os.path.join(run_dir, name)
        if os.path.exists(path):
            os.remove(path)


def timed_run(run_dir, tool, binary):
    cmd, out_name, _ = tool_command(tool, binary)
    with open(os.path.join(run_dir, out_name), "wb") as out:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, cwd=run_dir, stdin=subprocess.DEVNULL, stdout=out, env=ENV)
        _, status, usage = os.wait4(proc.pid, 0)
        elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("%s exited with %d in %s" % (tool, os.waitstatus_to_exitcode(status), run_dir))
    return elapsed, usage.ru_utime, usage.ru_stime


def peak_rss_kb(run_dir, tool, binary):
    """Peak resident set of one run, in KB, as GNU time reports it."""
    cmd, out_name, _ = tool_command(tool, binary)
    remove_outputs(run_dir, tool)
    with tempfile.NamedTemporaryFile("r", suffix=".time") as t, open(os.path.join(run_dir, out_name), "wb") as out:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", t.name] + cmd, cwd=run_dir, stdin=subprocess.DEVNULL,
                       stdout=out, env=ENV, check=True)
        return int(t.read().split()[-1])


def measure_pair(run_dir, binary, rounds, sync):
    """Medians of the wall time of sift_nl and of the base build alone, run in turn, the order
    turning each round (AB BA ...): with no other tool between them, what the other tools leave
    in the caches does not fall on one of the two more than on the other."""
    pair = ("sift_nl", "sift_nl base")
    times = {tool: [] for tool in pair}
    for round_ in range(rounds + 1):
        for tool in pair if round_ % 2 == 0 else pair[::-1]:
            remove_outputs(run_dir, tool)
            if sync:
                os.sync()
            wall = timed_run(run_dir, tool, binary)[0]
            if round_ > 0:
                times[tool].append(wall)
    return {tool: statistics.median(values) for tool, values in times.items()}


def measure(run_dir, tools, binary, runs, sync):
    """Medians of (wall, user, system) seconds of each tool."""
    times = {tool: [] for tool in tools}
    order = list(tools)
    for round_ in range(runs + 1):
        for tool in order:
            remove_outputs(run_dir, tool)
            if sync:
                os.sync()
            measured = timed_run(run_dir, tool, binary)
            if round_ > 0:
                times[tool].append(measured)
        order = order[1:] + order[:1]
    return {tool: tuple(statistics.median(m[i] for m in values) for i in range(3)) for tool, values in times.items()}


def file_system_of(path):
    """The type of the file system that holds path, as the mount table names it (stat -f names ext4
    "ext2/ext3", after the magic number the three share)."""
    path = os.path.realpath(path)
    best, kind = "", None
    try:
        with open("/proc/self/mounts") as mounts:
            for line in mounts:
                fields = line.split()
                point = fields[1].replace("\\040", " ")
                inside = path == point or path.startswith(point.rstrip("/") + "/")
                if inside and len(point) >= len(best):
                    best, kind = point, fields[2]
    except OSError:
        pass
    if kind is None:
        kind = subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True, text=True).stdout.strip()
    return kind


# --- Report --------------------------------------------------------------------------------------

def fmt_time(seconds):
    if seconds < 0.01:
        return "%.2f ms" % (seconds * 1000)
    return "%.1f ms" % (seconds * 1000) if seconds < 1 else "%.3f s" % seconds


def report(line=""):
    print(line)
    REPORT.append(line)


def print_table(title, medians, rss, runs):
    report()
    report("%s (medians of %d runs)" % (title, runs))
    report()
    report("| tool | wall time | vs grep | vs cat | user | system | peak RSS |")
    report("|---|---:|---:|---:|---:|---:|---:|")
    # The kernel splits CPU time into user and system time by clock ticks, which says little about a
    # run of a few milliseconds.
    split = medians["sift_nl"][0] > 0.1
    for tool, (wall, user, system) in medians.items():
        report("| %s | %s | %.2f | %.2f | %s | %s | %d KB |" % (tool, fmt_time(wall), wall / medians["grep"][0],
                                                             wall / medians["cat"][0],
                                                             fmt_time(user) if split else "-",
                                                             fmt_time(system) if split else "-", rss[tool]))


def target(results, label, ok, detail):
    results.append(ok)
    report("- %s %s: %s" % ("PASS" if ok else "FAIL", label, detail))


def machine_line():
    """The processor, the CPUs, the kernel, the date and the commit a run comes from."""
    model = platform.machine()
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    commit = subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty"], capture_output=True,
                            text=True).stdout.strip() or "unknown"
    return "%s, %d CPUs, Linux %s; %s; commit %s" % (model, os.cpu_count(), platform.release(),
                                                     datetime.date.today().isoformat(), commit)


def write_doc(path, fstype, command):
    """Puts this run's report in path between its file system's two marker lines."""
    begin, end = "<!-- bench:%s:begin -->" % fstype, "<!-- bench:%s:end -->" % fstype
    with open(path) as f:
        text = f.read()
    pattern = re.compile(re.escape(begin) + ".*?" + re.escape(end), re.S)
    if not pattern.search(text):
        raise SystemExit("%s has no lines %s and %s to write between" % (path, begin, end))
    body = ["Measured on %s, with `%s`." % (machine_line(), command)] + REPORT
    text = pattern.sub(lambda _: "\n".join([begin] + body + [end]), text)
    with open(path, "w") as f:
        f.write(text)
    print("\nwritten into %s (%s)" % (path, fstype))


# --- The FIFO run --------------------------------------------------------------------------------

FIFO_FEEDER = r"""
import os, sys
chunk = open(sys.argv[1], 'rb').read()
count = int(sys.argv[2])
fd = os.open(sys.argv[3], os.O_WRONLY)
view = memoryview(chunk)
for _ in range(count):
    done = 0
    while done < len(view):
        done += os.write(fd, view[done:])
os.write(fd, b'\x1a')
os.close(fd)
"""


def fifo_run(work, binary, gigabytes, seed):
    chunk_size = 16 << 20
    chunk_path = os.path.join(work, "chunk-%d-%d.bin" % (chunk_size, seed))
    if not os.path.exists(chunk_path):
        with open(chunk_path + ".part", "wb") as out:
            nodelist_gen.generate(chunk_size, seed, out, final_mark=False)
        os.replace(chunk_path + ".part", chunk_path)
    with open(chunk_path, "rb") as f:
        chunk = f.read()
    repeats = -(-int(gigabytes * (1 << 30)) // len(chunk))
    total = repeats * len(chunk) + 1

    # The reference of one chunk, repeated: the numbers of dropped lines move on by the chunk's lines.
    one = Reference()
    lines = chunk.split(b"\r\n")
    assert lines.pop() == b""
    one.feed_lines(lines)
    kept = b"\r\n".join(line for line in lines if KEY not in line.lower()) + b"\r\n"
    ref = Reference()
    for i in range(repeats):
        ref.sha.update(kept)
        ref.dropped_numbers.extend(n + i * one.read for n in one.dropped_numbers)
    ref.size = repeats * len(kept)
    ref.read = repeats * one.read

    run_dir = os.path.join(work, "fifo")
    shutil.rmtree(run_dir, ignore_errors=True)
    os.makedirs(run_dir)
    fifo = os.path.join(run_dir, "nodelist.199")
    os.mkfifo(fifo)
    print("\nstreaming %.2f GB (%d bytes, %d lines) through a FIFO ..." % (total / 1e9, total, ref.read), flush=True)
    feeder = subprocess.Popen([sys.executable, "-c", FIFO_FEEDER, chunk_path, str(repeats), fifo])
    with tempfile.NamedTemporaryFile("r", suffix=".time") as t, open(os.path.join(run_dir, "sift.log"), "wb") as out:
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", t.name, binary], cwd=run_dir, stdin=subprocess.DEVNULL,
                       stdout=out, env=ENV, check=True)
        elapsed = time.perf_counter() - start
        rss = int(t.read().split()[-1])
    if feeder.wait() != 0:
        raise SystemExit("the FIFO's feeder failed")
    check_sift(run_dir, ref, "FIFO run")
    report("FIFO run: %s, %.0f MB/s, peak RSS %d KB; output (%d bytes, sha256 %s...) and messages (%d lines read, "
          "%d dropped) match the reference" % (fmt_time(elapsed), total / elapsed / 1e6, rss, ref.size,
                                               ref.sha.hexdigest()[:16], ref.read, len(ref.dropped_numbers)))
    shutil.rmtree(run_dir, ignore_errors=True)
    return rss


# --- Main ----------------------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", help="sift_nl to measure (default: build/release/sift_nl, built first)")
    ap.add_argument("--bin-exact", help="a sift_nl built with -DSIFT_FORCE_EXACT=ON, measured beside it")
    ap.add_argument("--bin-base", help="a sift_nl built from an earlier commit, measured beside it")
    ap.add_argument("--work", default=os.path.join(HERE, "out"), help="work directory (default bench/out)")
    ap.add_argument("--runs", type=int, default=7, help="timed runs of each tool on the large input")
    ap.add_argument("--small-runs", type=int, default=41, help="timed runs on the small and the real input")
    ap.add_argument("--big-mb", type=float, default=200)
    ap.add_argument("--small-mb", type=float, default=1)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--real", default=os.path.join(os.path.dirname(ROOT), "shared", "data", "NODELIST.122"),
                    help="a real nodelist (skipped when missing)")
    ap.add_argument("--tables", default="large,small,real",
                    help="which comparisons to run, of large, small and real (default all; '' for none)")
    ap.add_argument("--fifo", action="store_true", help="also stream a large input through a FIFO (slow)")
    ap.add_argument("--fifo-gb", type=float, default=5)
    ap.add_argument("--doc", help="write the report into this Markdown file between its file system's markers")
    args = ap.parse_args()

    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    binary = args.bin
    if binary is None:
        subprocess.run(["cmake", "--workflow", "--preset", "release"], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
        binary = os.path.join(ROOT, "build", "release", "sift_nl")
    binary = os.path.abspath(binary)
    if not os.path.exists("/usr/bin/time"):
        raise SystemExit("GNU time is missing: apt-get install time")

    tools = TOOLS
    if args.bin_exact:
        EXACT_BINARY[0] = os.path.abspath(args.bin_exact)
        tools = ("sift_nl", "sift_nl exact") + TOOLS[1:]
        print("sift_nl exact: %s" % EXACT_BINARY[0])
    if args.bin_base:
        BASE_BINARY[0] = os.path.abspath(args.bin_base)
        tools = (tools[0], "sift_nl base") + tools[1:]
        print("sift_nl base: %s" % BASE_BINARY[0])
    print("sift_nl: %s" % binary)
    fstype = file_system_of(work)
    print("machine: %s, %d CPUs; work directory %s (%s)" % (os.uname().machine, os.cpu_count(), work, fstype))
    results = []
    rss = {}

    tables = [t for t in args.tables.split(",") if t]
    sizes = []
    if "large" in tables:
        sizes.append(("large", input_file(work, int(args.big_mb * 1e6), args.seed), args.runs, True))
    if "small" in tables:
        sizes.append(("small", input_file(work, int(args.small_mb * 1e6), args.seed), args.small_runs, False))
    if "real" in tables:
        if os.path.exists(args.real):
            sizes.append(("real", args.real, args.small_runs, False))
        else:
            print("no real nodelist at %s: that comparison is skipped" % args.real)

    medians_of = {}
    for label, source, runs, sync in sizes:
        ref = reference_of(source)
        run_dir = os.path.join(work, "run-" + label)
        prepare_dir(run_dir, source)
        medians = measure(run_dir, tools, binary, runs, sync)
        check_sift(run_dir, ref, label)
        check_grep(run_dir, ref, label)
        rss[label] = {}
        for tool in tools:
            rss[label][tool] = peak_rss_kb(run_dir, tool, binary)
            if tool.startswith("sift_nl"):
                check_sift(run_dir, ref, "%s, %s (memory run)" % (label, tool), SIFT_LOGS[tool])
        medians_of[label] = medians
        size = os.path.getsize(source)
        print_table("%s input: %s, %d bytes, %d lines, %d dropped" % (label, os.path.basename(source), size, ref.read,
                                                                    len(ref.dropped_numbers)),
                    medians, rss[label], runs)
        for tool in tools:
            if tool.startswith("sift_nl "):
                check_sift(run_dir, ref, "%s, %s" % (label, tool), SIFT_LOGS[tool])
        report()
        report("sift_nl's nodelist.out and messages match the reference; so does grep's output.")
        if args.bin_base:
            # Many rounds where a run is short: the difference sought is small beside the noise.
            rounds = runs * 3 if sync else max(runs * 5, 201)
            pair = measure_pair(run_dir, binary, rounds, sync)
            check_sift(run_dir, ref, label + ", sift_nl base alone", "sift-base.log")
            report()
            report("sift_nl beside the base build alone, in turn (medians of %d rounds): %s against %s, %.3f x base"
                   % (rounds, fmt_time(pair["sift_nl"]), fmt_time(pair["sift_nl base"]),
                      pair["sift_nl"] / pair["sift_nl base"]))

    fifo_rss = fifo_run(work, binary, args.fifo_gb, args.seed) if args.fifo else None

    report()
    report("Targets (work directory on %s):" % fstype)
    report()
    if "large" in medians_of:
        m = {tool: wall for tool, (wall, _, _) in medians_of["large"].items()}
        # On tmpfs grep waits less for the kernel, so its own work weighs more.
        grep_share = 0.5 if fstype == "tmpfs" else 0.25
        target(results, "large: sift_nl <= %.2f x grep" % grep_share, m["sift_nl"] <= grep_share * m["grep"],
               "%.2f x grep" % (m["sift_nl"] / m["grep"]))
        target(results, "large: sift_nl <= 1.4 x cat", m["sift_nl"] <= 1.4 * m["cat"],
               "%.2f x cat" % (m["sift_nl"] / m["cat"]))
    if "real" in medians_of:
        r = {tool: wall for tool, (wall, _, _) in medians_of["real"].items()}
        target(results, "real nodelist: sift_nl <= 0.6 x grep", r["sift_nl"] <= 0.6 * r["grep"],
               "%s against %s, %.2f x grep" % (fmt_time(r["sift_nl"]), fmt_time(r["grep"]), r["sift_nl"] / r["grep"]))
    peaks = {label: rss[label]["sift_nl"] for label in rss}
    if fifo_rss is not None:
        peaks["fifo"] = fifo_rss
    if peaks:
        target(results, "peak RSS <= 1.5 MB", max(peaks.values()) <= 1536,
               ", ".join("%d KB (%s)" % (kb, label) for label, kb in peaks.items()))
        # Memory does not grow with the input: the same from 1 MB up. GNU time counts in pages; a page
        # either way is the same memory. A shorter output may need less (the write-behind buffer
        # stays untouched where its bytes are written from the read-ahead), never more.
        grown = {label: kb for label, kb in peaks.items() if label != "real"} or peaks
        same = max(grown.values()) - min(grown.values()) <= 4 and all(kb <= max(grown.values()) + 4 for kb in peaks.values())
        target(results, "peak RSS the same from 1 MB up, and no more below", same,
               ", ".join("%d KB (%s)" % (kb, label) for label, kb in peaks.items()))
    if args.doc:
        shown = ["bench/bench.py"] + [a if a.startswith("-") else os.path.relpath(a, ROOT) if os.path.isabs(a) else a
                                      for a in sys.argv[1:]]
        write_doc(args.doc, fstype, " ".join(shown))
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
