#!/usr/bin/env python3
"""Benchmarks kolvaxen against GNU find and fd on a synthetic Delphi work tree.

Generates the tree once, cleans a hard-linked copy with find to get the
clean tree, then runs every tool side by side on fresh `cp -al` copies:

  cleaning  the generated tree, deleting '*.~*' '*.dcu' '*.dsk' '*.exe'
  walk      the already clean tree (nothing left to delete)

and then, for letter A, kolvaxen with A against find on two trees of
libraries with the same files: the outputs below their projects, and in
shared folders two levels up.

Wall times are medians of alternating runs (the order of the tools rotates
from round to round). System calls come from `strace -c -f`, peak memory from
`/usr/bin/time -v`, one run each. After every run the remaining tree is
compared with the clean tree; any difference aborts the benchmark.

Then, as root, the same on a cold page cache: before every timed run the
caches are dropped (`sync; echo 3 > /proc/sys/vm/drop_caches`), so that
every directory and inode comes from the disk, with the build before the
work on the cold cache (--kolvaxen-before) beside the others. Where dropping
the caches is refused, those rows are skipped with a message.

Writes a Markdown report to standard output and to --output.
"""

import argparse
import hashlib
import json
import os
import platform
import pty
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate_tree  # noqa: E402
import limited_runs  # noqa: E402

KOLVAXEN_PATTERNS = ["*.~*", "*.DCU", "*.DSK", "*.EXE"]
FIND_PATTERNS = ["*.~*", "*.dcu", "*.dsk", "*.exe"]
FD_REGEX = r"\.~|\.(dcu|dsk|exe)$"
SCENARIOS = ("cleaning", "walk")


# The tool as shipped, and the same tool with every deletion on the walking
# thread (its one-thread figure).
SERIAL = "kolvaxen, one thread"
# The tool as shipped with standard error on a terminal, where it keeps its
# progress line (first drawn after half a second, then up to ten times a
# second): what the line costs.
PROGRESS = "kolvaxen, progress line"
TWO_CORES = ["taskset", "-c", "0,1"]
# The build before reading ahead on a local disk, on the cold page cache.
BEFORE = "kolvaxen before"
# The default soft limit on open files of most Linux systems, set as soft
# and hard limit as `ulimit -n 1024` sets it (kolvaxen raises its soft limit
# to the hard one, so a lower soft limit alone would change nothing).
LIMIT = 1024
LIMITED = "kolvaxen, 1,024 descriptors"
LIMIT_PREFIX = ["prlimit", "--nofile=%d" % LIMIT, "--"]
COLD_TOOLS = ["kolvaxen", LIMITED, BEFORE, "find", "fdfind"]
# The floor: what the walk and the cleaning cannot avoid, done by two small
# programs (floor_list.c, floor_unlink.c) with as many threads as the run may
# use processors, and with one. The listing floor lists every directory
# once; the unlink floor removes the cleaning's files from a list known in
# advance, whole directories per thread.
FLOOR_LIST = "floor: listing"
FLOOR_LIST_ONE = "floor: listing, 1 thread"
FLOOR_UNLINK = "floor: unlink"
FLOOR_UNLINK_ONE = "floor: unlink, 1 thread"
FLOOR_LISTERS = (FLOOR_LIST, FLOOR_LIST_ONE)
FLOOR_UNLINKERS = (FLOOR_UNLINK, FLOOR_UNLINK_ONE)
DROP_CACHES = "/proc/sys/vm/drop_caches"


def tool_commands(kolvaxen, kolvaxen_serial, kolvaxen_before):
    """Each tool's command line for a tree, in display form and as argv."""
    find_tests = ["-iname", FIND_PATTERNS[0]]
    for pattern in FIND_PATTERNS[1:]:
        find_tests += ["-o", "-iname", pattern]
    return {
        "kolvaxen": lambda tree: [kolvaxen, tree] + KOLVAXEN_PATTERNS + ["-S"],
        LIMITED: lambda tree: LIMIT_PREFIX + [kolvaxen, tree] + KOLVAXEN_PATTERNS + ["-S"],
        SERIAL: lambda tree: [kolvaxen_serial, tree] + KOLVAXEN_PATTERNS + ["-S"],
        PROGRESS: lambda tree: [kolvaxen, tree] + KOLVAXEN_PATTERNS + ["-S"],
        BEFORE: lambda tree: [kolvaxen_before, tree] + KOLVAXEN_PATTERNS + ["-S"],
        "find": lambda tree: ["find", tree, "-type", "f", "("] + find_tests + [")", "-delete"],
        "fdfind": lambda tree: ["fdfind", "-u", "-t", "f", "-i", FD_REGEX, tree, "-X", "rm"],
    }


def floor_commands(floor_list, floor_unlink, unlink_list):
    """The floor programs' command lines for a tree; unlink_list holds the
    files the cleaning deletes, relative to the tree, grouped by directory."""
    return {
        FLOOR_LIST: lambda tree: [floor_list, tree],
        FLOOR_LIST_ONE: lambda tree: [floor_list, "-t", "1", tree],
        FLOOR_UNLINK: lambda tree: [floor_unlink, tree, unlink_list],
        FLOOR_UNLINK_ONE: lambda tree: [floor_unlink, "-t", "1", tree, unlink_list],
    }


def write_unlink_list(path, generated, clean):
    """The files the cleaning deletes (in the generated listing, not in the
    clean one) into `path`, one a line, grouped by directory."""
    deleted = sorted(set(generated) - set(clean), key=lambda p: (os.path.dirname(p), p))
    with open(path, "w") as listing:
        listing.writelines(p + "\n" for p in deleted)


def check_floors(floors, tree, directories, deleted):
    """One run of each floor program on a copy of `tree`: the listers must
    list every directory, the unlinkers remove every listed file (the
    copy's check after each timed run covers the rest)."""
    for name, command in floors.items():
        copy = tree + ".floor-check"
        subprocess.run(["cp", "-al", tree, copy], check=True)
        try:
            result = subprocess.run(command(copy), capture_output=True, text=True)
        finally:
            subprocess.run(["rm", "-rf", copy], check=True)
        words = result.stdout.split()
        wanted = directories if name in FLOOR_LISTERS else deleted
        if result.returncode != 0 or result.stderr or not words or words[0] != str(wanted):
            sys.exit("benchmark aborted: %s did %r, not %d: %s"
                     % (name, result.stdout.strip(), wanted, result.stderr.strip()))


def descriptor_limits():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)

    def shown(limit):
        return "unlimited" if limit == resource.RLIM_INFINITY else "{:,}".format(limit)
    return shown(soft), shown(hard)


def shell_words(argv):
    def quote(word):
        return word if all(c.isalnum() or c in "-_./=" for c in word) else "'%s'" % word
    return " ".join(quote(word) for word in argv)


class Workspace:
    """The temporary directory holding the trees, removed at the end."""

    def __init__(self, parent):
        self.root = tempfile.mkdtemp(prefix="kolvaxen-bench-", dir=parent)
        self.generated = os.path.join(self.root, "generated")
        self.clean = os.path.join(self.root, "clean")
        self.copy = os.path.join(self.root, "TREE")

    def fresh_copy(self, source):
        self.remove_copy()
        subprocess.run(["cp", "-al", source, self.copy], check=True)
        return self.copy

    def remove_copy(self):
        if os.path.exists(self.copy):
            subprocess.run(["rm", "-rf", self.copy], check=True)

    def remove(self):
        subprocess.run(["rm", "-rf", self.root], check=False)


def tree_listing(root):
    """Every path below root, relative to it, files and directories alike."""
    paths = []
    stack = [""]
    while stack:
        relative = stack.pop()
        with os.scandir(os.path.join(root, relative)) as entries:
            for entry in entries:
                path = os.path.join(relative, entry.name)
                paths.append(path)
                if entry.is_dir(follow_symlinks=False):
                    stack.append(path)
    return sorted(paths)


# Set by --no-cold: the reason the cold rows are skipped, the caches untouched.
COLD_SKIPPED = None


def drop_caches():
    """Writes the page cache's dirty pages out and drops it, with the dentries
    and inodes; the reason when that is refused (or skipped), else None."""
    if COLD_SKIPPED:
        return COLD_SKIPPED
    os.sync()
    try:
        with open(DROP_CACHES, "w") as control:
            control.write("3\n")
    except OSError as error:
        return "%s: %s" % (DROP_CACHES, error.strerror)
    return None


def count_directories(root):
    return 1 + sum(len(dirs) for _, dirs, _ in os.walk(root))


LIMITED_RUNS = limited_runs.LimitedRuns(LIMIT)


def run_checked(argv, prefix=(), terminal=False, output=None):
    """Runs argv to its end; its wall time in seconds. Anything on standard
    error stops the benchmark, except, with `terminal`, a progress line on
    the pseudo-terminal that is its standard error, if that line is cleared
    at the end. With `output`, standard output goes to that file. A command
    under LIMIT_PREFIX runs without prlimit, by the process that holds the
    limit (limited_runs.py), the prefix under the limit too."""
    if terminal:
        return run_on_terminal(list(prefix) + argv)
    if argv[:len(LIMIT_PREFIX)] == LIMIT_PREFIX:
        elapsed, returncode, stderr = LIMITED_RUNS.run(
            list(prefix) + argv[len(LIMIT_PREFIX):], output)
    else:
        elapsed, returncode, stderr = limited_runs.timed_run(list(prefix) + argv, output)
    check_run(argv, returncode, stderr)
    return elapsed


def check_run(argv, returncode, stderr):
    if returncode != 0 or stderr:
        sys.exit("benchmark aborted: %s exited %d: %s"
                 % (shell_words(argv), returncode, stderr.decode(errors="replace")))


def run_on_terminal(argv):
    master, slave = pty.openpty()
    written = bytearray()

    def drain():  # the terminal never holds the tool up
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: the tool and its children are gone
                return
            if not chunk:
                return
            written.extend(chunk)

    # A daemon, so that a benchmark stopped from outside never waits for it.
    reader = threading.Thread(target=drain, daemon=True)
    reader.start()
    try:
        started = time.perf_counter()
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=slave)
    finally:
        os.close(slave)
    returncode = child.wait()
    elapsed = time.perf_counter() - started
    reader.join()
    os.close(master)
    line_cleared = not written or (written.endswith(b"\r") and b"\n" not in written)
    check_run(argv, returncode, b"" if line_cleared else bytes(written))
    return elapsed


def make_clean_tree(workspace, find_command, matching):
    """Cleans a hard-linked copy of the generated tree with find; its listing.
    Stops the benchmark unless find deleted exactly the `matching` files the
    generator made to delete."""
    subprocess.run(["cp", "-al", workspace.generated, workspace.clean], check=True)
    run_checked(find_command(workspace.clean))
    clean = tree_listing(workspace.clean)
    deleted = len(tree_listing(workspace.generated)) - len(clean)
    if deleted != matching:
        sys.exit("benchmark aborted: find deleted %d files, the generator made %d to delete"
                 % (deleted, matching))
    return clean


def write_report(text, output):
    print(text, end="")
    if output:
        with open(output, "w") as file:
            file.write(text)


class Bench:
    def __init__(self, workspace, tools, expected, generated=None):
        self.workspace = workspace
        self.tools = tools
        self.expected = expected  # the listing of the clean tree
        self.generated = generated  # of the generated tree, which the listing floors leave

    def scenarios(self, tool):
        """An unlink floor has nothing to do on the clean tree."""
        return ("cleaning",) if tool in FLOOR_UNLINKERS else SCENARIOS

    def run_once(self, tool, scenario, prefix=(), cold=False):
        """One run of `tool` on a fresh copy, with `cold` after the caches were
        dropped; its wall time in seconds."""
        source = self.workspace.generated if scenario == "cleaning" else self.workspace.clean
        tree = self.workspace.fresh_copy(source)
        if cold:
            refused = drop_caches()
            if refused:
                sys.exit("benchmark aborted: the caches could not be dropped: %s" % refused)
        elapsed = run_checked(self.tools[tool](tree), prefix, terminal=tool == PROGRESS)
        expected = self.expected
        if tool in FLOOR_LISTERS and scenario == "cleaning":
            expected = self.generated
        if tree_listing(tree) != expected:
            sys.exit("benchmark aborted: %s left another tree than the others (%s)"
                     % (tool, scenario))
        return elapsed

    def wall_times(self, runs, names, prefix=(), cold=False):
        times = {(tool, scenario): [] for tool in names for scenario in self.scenarios(tool)}
        for round_index in range(runs):
            shift = round_index % len(names)
            order = names[shift:] + names[:shift]
            for scenario in SCENARIOS:
                for tool in order:
                    if scenario in self.scenarios(tool):
                        times[tool, scenario].append(self.run_once(tool, scenario, prefix, cold))
        return times

    def syscalls(self, tool, scenario):
        report = os.path.join(self.workspace.root, "strace.txt")
        self.run_once(tool, scenario, ["strace", "-c", "-f", "-o", report, "--"])
        with open(report) as lines:
            for line in lines:
                words = line.split()
                if words and words[-1] == "total":
                    return int(words[3])
        sys.exit("benchmark aborted: no total in the strace report of %s" % tool)

    def peak_memory_kib(self, tool, scenario):
        report = os.path.join(self.workspace.root, "time.txt")
        self.run_once(tool, scenario, ["/usr/bin/time", "-v", "-o", report, "--"])
        with open(report) as lines:
            for line in lines:
                if "Maximum resident set size" in line:
                    return int(line.rsplit(":", 1)[1])
        sys.exit("benchmark aborted: no peak memory in the time report of %s" % tool)


# The load average when the benchmark started: on a shared machine the
# figures are only as quiet as the machine was.
START_LOAD = os.getloadavg()


def machine_facts(temp_parent):
    cpu = "unknown"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    filesystem = subprocess.run(["findmnt", "-n", "-o", "FSTYPE,TARGET", "-T", temp_parent],
                                capture_output=True, text=True).stdout.split()
    filesystem = "%s mounted on %s" % tuple(filesystem) if len(filesystem) == 2 else "unknown"
    return {
        "CPU": cpu,
        "cores": str(os.cpu_count()),
        "kernel": "%s %s" % (platform.system(), platform.release()),
        "temp trees": "%s (file system: %s%s)" % (
            temp_parent, filesystem, "" if filesystem.startswith("tmpfs") else ", not a tmpfs"),
        "load average (1, 5, 15 min)": "%s at the start, %s at the end" % tuple(
            ", ".join("%.1f" % value for value in load) for load in (START_LOAD, os.getloadavg())),
    }


def version_of(argv):
    result = subprocess.run(argv, capture_output=True, text=True)
    return (result.stdout or result.stderr).splitlines()[0].strip()


def milliseconds(seconds):
    return "%.0f" % (seconds * 1000) if seconds >= 0.1 else "%.1f" % (seconds * 1000)


def wall_cell(times, medians, tool, scenario):
    values = times[tool, scenario]
    return "%s (%s–%s)" % (milliseconds(medians[tool, scenario]), milliseconds(min(values)),
                           milliseconds(max(values)))


def cold_section(args, cold_times, cold_refused):
    """The rows on a cold page cache, and their targets."""
    lines = ["", "## Cold page cache", ""]
    if cold_refused:
        if cold_refused == COLD_SKIPPED:
            return lines + ["Skipped (%s): the caches were left as they were." % cold_refused]
        return lines + ["Skipped: the caches could not be dropped (%s); that needs root." % cold_refused]
    medians = {key: statistics.median(values) for key, values in cold_times.items()}
    lines += ["Before every timed run: a fresh copy, then `sync; echo 3 > %s` (the page cache, "
              "dentries and inodes dropped, so every directory and inode is read from the disk); "
              "%d alternating runs per tool and scenario; \"%s\" is the build of %s." % (
                  DROP_CACHES, args.cold_runs, BEFORE, args.before_label), "",
              "| tool | cleaning wall ms, median (min–max) | walk alone wall ms, median (min–max) |",
              "|---|---|---|"]
    for tool in COLD_TOOLS:
        lines.append("| %s | %s | %s |" % (tool, wall_cell(cold_times, medians, tool, "cleaning"),
                                           wall_cell(cold_times, medians, tool, "walk")))
    k = "kolvaxen"
    for other in ("find", "fdfind", BEFORE):
        lines.append("| **kolvaxen/%s** | **%.2f** | **%.2f** |" % (
            other, medians[k, "cleaning"] / medians[other, "cleaning"],
            medians[k, "walk"] / medians[other, "walk"]))
    lines.append("| **1,024 descriptors/kolvaxen** | **%.2f** | **%.2f** |" % (
        medians[LIMITED, "cleaning"] / medians[k, "cleaning"],
        medians[LIMITED, "walk"] / medians[k, "walk"]))

    def met(ok):
        return "met" if ok else "**missed**"

    walk_find = medians[k, "walk"] / medians["find", "walk"]
    walk_fd = medians[k, "walk"] / medians["fdfind", "walk"]
    cleaning_find = medians[k, "cleaning"] / medians["find", "cleaning"]
    cleaning_limited = medians[LIMITED, "cleaning"] / medians[k, "cleaning"]
    lines += ["", "| target (cold) | kolvaxen | result |", "|---|---|---|",
              "| cleaning at 1,024 descriptors: median wall ≤ 1.15 × at the machine's limit | %.2f | %s |"
              % (cleaning_limited, met(cleaning_limited <= 1.15)),
              "| walk alone: median wall ≤ 0.40 × find's | %.2f | %s |" % (walk_find, met(walk_find <= 0.40)),
              "| walk alone: faster than fdfind's | %.2f | %s |" % (walk_fd, met(walk_fd < 1)),
              "| cleaning: median wall ≤ 0.25 × find -delete's | %.2f | %s |" % (
                  cleaning_find, met(cleaning_find <= 0.25))]
    return lines


def report(args, facts, versions, summary, directories, deleted, tools, times, calls, memory,
           two_core_times, cold_times, cold_refused):
    medians = {key: statistics.median(values) for key, values in times.items()}
    two_core = {key: statistics.median(values) for key, values in two_core_times.items()}

    def wall(tool, scenario):
        return wall_cell(times, medians, tool, scenario)

    def per_directory(tool, scenario):
        return calls[tool, scenario] / directories

    def beyond_walk(tool):
        return (calls[tool, "cleaning"] - calls[tool, "walk"]) / deleted

    rows = []
    for tool in tools:
        rows.append([tool, wall(tool, "cleaning"), wall(tool, "walk"),
                     "%d" % calls[tool, "cleaning"], "%d" % calls[tool, "walk"],
                     "%.2f" % per_directory(tool, "walk"),
                     "%.2f" % (calls[tool, "cleaning"] / deleted), "%.2f" % beyond_walk(tool),
                     "%.1f" % (memory[tool, "cleaning"] / 1024),
                     "%.1f" % (memory[tool, "walk"] / 1024)])

    def ratio(a, b):
        return "%.2f" % (a / b) if b else "n/a"

    k, f = "kolvaxen", "find"
    rows.append(["**kolvaxen/find**", ratio(medians[k, "cleaning"], medians[f, "cleaning"]),
                 ratio(medians[k, "walk"], medians[f, "walk"]),
                 ratio(calls[k, "cleaning"], calls[f, "cleaning"]),
                 ratio(calls[k, "walk"], calls[f, "walk"]),
                 ratio(per_directory(k, "walk"), per_directory(f, "walk")),
                 ratio(calls[k, "cleaning"], calls[f, "cleaning"]),
                 ratio(beyond_walk(k), beyond_walk(f)),
                 ratio(memory[k, "cleaning"], memory[f, "cleaning"]),
                 ratio(memory[k, "walk"], memory[f, "walk"])])

    for name, other in (("progress line", PROGRESS), ("1,024 descriptors", LIMITED)):
        rows.append(["**%s/kolvaxen**" % name,
                     ratio(medians[other, "cleaning"], medians[k, "cleaning"]),
                     ratio(medians[other, "walk"], medians[k, "walk"]),
                     ratio(calls[other, "cleaning"], calls[k, "cleaning"]),
                     ratio(calls[other, "walk"], calls[k, "walk"]), "", "", "", "", ""])

    header = ["tool", "cleaning wall ms, median (min–max)", "walk alone wall ms, median (min–max)",
              "cleaning syscalls", "walk syscalls", "walk syscalls / directory",
              "cleaning syscalls / deleted file", "syscalls / deleted file beyond the walk",
              "peak RSS cleaning MiB", "peak RSS walk MiB"]

    def met(ok):
        return "met" if ok else "**missed**"

    memory_mib = memory[k, "cleaning"] / 1024
    cleaning_target = 0.45 if args.scale == 1 else 0.5
    many_cores = (os.cpu_count() or 1) >= 8
    targets = [
        ("walk alone: median wall ≤ 0.6 × find's",
         ratio(medians[k, "walk"], medians[f, "walk"]),
         met(medians[k, "walk"] <= 0.6 * medians[f, "walk"])),
        ("cleaning: syscalls per deleted file beyond the walk ≤ 1.3 (all threads)",
         "%.2f" % beyond_walk(k), met(beyond_walk(k) <= 1.3)),
        ("cleaning: median wall ≤ %.2f × find's%s" % (
            cleaning_target, "" if many_cores else " (applies with 8 or more cores)"),
         ratio(medians[k, "cleaning"], medians[f, "cleaning"]),
         met(medians[k, "cleaning"] <= cleaning_target * medians[f, "cleaning"])
         if many_cores else "figure for %d cores" % os.cpu_count()),
        ("2 cores: cleaning median wall ≤ 1.05 × kolvaxen's on one thread",
         ratio(two_core[k, "cleaning"], two_core[SERIAL, "cleaning"]),
         met(two_core[k, "cleaning"] <= 1.05 * two_core[SERIAL, "cleaning"])),
        ("peak memory < 16 MiB" + (" (applies to the default tree)" if args.scale != 1 else ""),
         "%.1f MiB" % memory_mib,
         met(memory_mib < 16) if args.scale == 1 else "figure for scale %d" % args.scale),
    ]

    two_core_rows = []
    for tool in tools:
        two_core_rows.append([tool, wall_cell(two_core_times, two_core, tool, "cleaning"),
                              wall_cell(two_core_times, two_core, tool, "walk")])
    for name, other in (("kolvaxen/find", f), ("kolvaxen/one thread", SERIAL)):
        two_core_rows.append(["**%s**" % name, ratio(two_core[k, "cleaning"], two_core[other, "cleaning"]),
                              ratio(two_core[k, "walk"], two_core[other, "walk"])])

    command = "bench/run.sh" + ("" if args.scale == 1 else " --scale %d" % args.scale) + \
        ("" if args.runs == 7 else " --runs %d" % args.runs) + \
        ("" if args.cold_runs == 5 else " --cold-runs %d" % args.cold_runs)
    lines = ["# Benchmark: kolvaxen against find and fd", "",
             "Command: `%s`" % command, ""]
    lines += ["- %s: %s" % item for item in facts.items()]
    lines += ["- %s" % v for v in versions]
    lines += ["- tree: scale %d, seed %d: %d projects, %d directories, %d files, "
              "%d deleted by the cleaning" % (args.scale, args.seed, summary["projects"],
                                              directories, summary["files"], deleted),
              "- wall times: %d alternating runs per tool and scenario on fresh `cp -al` copies "
              "(page cache warm); system calls (`strace -c -f`, child processes included) and "
              "peak memory (`/usr/bin/time -v`, Maximum resident set size) from one more run each"
              % args.runs,
              "- fdfind runs with its default thread count on this machine; its `rm` children "
              "count in its system calls",
              "- kolvaxen deletes beside its walk with as many workers as it may use processors, "
              "at most 12; \"%s\" is the same tool with every deletion on the walking thread"
              % SERIAL,
              "- \"%s\" is the tool as shipped with standard error on a pseudo-terminal, so that "
              "it keeps its progress line (first drawn after half a second, then at most ten "
              "times a second; every run must end with the line cleared)" % PROGRESS, ""]
    lines += ["Commands (TREE is the fresh copy):", ""]
    lines += ["    " + shell_words(command_of("TREE")) for command_of in tools.values()]
    lines += ["", "| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    lines += ["", "Every tool held to 2 cores (`taskset -c 0,1`; kolvaxen then starts 2 workers):", "",
              "| tool | cleaning wall ms, median (min–max) | walk alone wall ms, median (min–max) |",
              "|---|---|---|"]
    lines += ["| " + " | ".join(row) + " |" for row in two_core_rows]
    lines += ["", "| target | kolvaxen | result |", "|---|---|---|"]
    lines += ["| %s | %s | %s |" % target for target in targets]
    lines += floor_section(times, two_core_times, directories, deleted)
    lines += cold_section(args, cold_times, cold_refused)
    return "\n".join(lines) + "\n"


def floor_section(times, two_core_times, directories, deleted):
    """The floor programs beside kolvaxen, find and fdfind, from the same
    rounds; kolvaxen as a multiple of the floor."""
    threads = len(os.sched_getaffinity(0))
    medians = {key: statistics.median(values) for key, values in times.items()}
    two_core = {key: statistics.median(values) for key, values in two_core_times.items()}

    def cell(all_times, all_medians, tool, scenario):
        return wall_cell(all_times, all_medians, tool, scenario) \
            if (tool, scenario) in all_times else ""

    def floor(all_medians, scenario):
        listing = all_medians[FLOOR_LIST, scenario]
        return listing + all_medians[FLOOR_UNLINK, "cleaning"] if scenario == "cleaning" else listing

    lines = ["", "## The floor", "",
             "What the cleaning and the walk cannot avoid, timed in the same rounds as the rows "
             "above (the tools and the floor programs taking turns, each run on a fresh copy): "
             "`floor_list` lists every directory once (open, `getdents64` until it returns "
             "nothing, close) with %d threads, one stack of directories shared, each "
             "directory's subdirectories pushed as it is read (%d directories); `floor_unlink` "
             "unlinks the %d files the cleaning deletes from a list known in advance (taken from "
             "the generated and the clean tree), whole directories per thread, %d threads. On "
             "the generated tree the listing floor leaves the tree as it was; on 2 cores each "
             "runs 2 threads. The cleaning's floor is the listing of the generated tree plus "
             "the unlinks, the walk's the listing of the clean tree." % (
                 threads, directories, deleted, threads), ""]
    lines += ["    " + shell_words(command) for command in (
        ["floor_list", "TREE"], ["floor_list", "-t", "1", "TREE"],
        ["floor_unlink", "TREE", "LIST"], ["floor_unlink", "-t", "1", "TREE", "LIST"])]
    lines += ["", "| | cleaning wall ms, median (min–max) | walk alone wall ms, median (min–max) | "
              "2 cores: cleaning | 2 cores: walk alone |", "|---|---|---|---|---|"]
    labels = {FLOOR_LIST: "floor: listing, %d threads (cleaning: of the generated tree)" % threads,
              FLOOR_LIST_ONE: "floor: listing, 1 thread",
              FLOOR_UNLINK: "floor: unlink, %d threads" % threads,
              FLOOR_UNLINK_ONE: "floor: unlink, 1 thread"}
    for tool in (FLOOR_LIST, FLOOR_LIST_ONE, FLOOR_UNLINK, FLOOR_UNLINK_ONE):
        lines.append("| %s | %s | %s | %s | %s |" % (
            labels[tool], cell(times, medians, tool, "cleaning"), cell(times, medians, tool, "walk"),
            cell(two_core_times, two_core, tool, "cleaning"),
            cell(two_core_times, two_core, tool, "walk")))
    lines.append("| **floor** (listing + unlink; the walk: listing) | **%s** | **%s** | **%s** | "
                 "**%s** |" % tuple(milliseconds(floor(m, scenario)) for m in (medians, two_core)
                                   for scenario in SCENARIOS))
    for tool in ("kolvaxen", LIMITED, "find", "fdfind"):
        lines.append("| %s | %s | %s | %s | %s |" % (
            tool, milliseconds(medians[tool, "cleaning"]), milliseconds(medians[tool, "walk"]),
            milliseconds(two_core[tool, "cleaning"]), milliseconds(two_core[tool, "walk"])))
    for tool in ("kolvaxen", LIMITED, "find", "fdfind"):
        lines.append("| **%s/floor** | **%.1f** | **%.1f** | %.1f | %.1f |" % (
            tool, medians[tool, "cleaning"] / floor(medians, "cleaning"),
            medians[tool, "walk"] / floor(medians, "walk"),
            two_core[tool, "cleaning"] / floor(two_core, "cleaning"),
            two_core[tool, "walk"] / floor(two_core, "walk")))

    def met(ok):
        return "met" if ok else "**missed**"
    cleaning = medians["kolvaxen", "cleaning"] / floor(medians, "cleaning")
    walk = medians["kolvaxen", "walk"] / floor(medians, "walk")
    lines += ["", "| target | kolvaxen | result |", "|---|---|---|",
              "| cleaning: median wall ≤ 2.0 × (listing floor + unlink floor) | %.1f | %s |"
              % (cleaning, met(cleaning <= 2.0)),
              "| walk of the clean tree: median wall ≤ 3.0 × the listing floor | %.1f | %s |"
              % (walk, met(walk <= 3.0))]
    return lines


# Letter A on trees of libraries (generate_tree.generate_libraries): the
# same files with the outputs below their projects and in shared folders two
# levels up, which the run must find before it cleans.
LETTER_A = "kolvaxen A"
LETTER_A_SHAPES = (("outputs below their projects", False),
                   ("outputs two levels up (shared Lib, Bin)", True))


def letter_a_commands(kolvaxen, find_command):
    return {LETTER_A: lambda tree: [kolvaxen, tree] + KOLVAXEN_PATTERNS + ["-SA"],
            "find": find_command}


def letter_a_figures(args, kolvaxen, find_command):
    """For each shape: its tree's size, and the wall times and system calls
    of kolvaxen with A and of find, cleaning and walking alone."""
    figures = []
    for label, above in LETTER_A_SHAPES:
        workspace = Workspace(args.temp)
        try:
            print("letter A, %s: generating and timing %d rounds" % (label, args.runs), flush=True)
            summary = generate_tree.generate_libraries(workspace.generated, args.scale, args.seed,
                                                       above)
            tools = letter_a_commands(kolvaxen, find_command)
            expected = make_clean_tree(workspace, find_command, summary["matching"])
            shape = Bench(workspace, tools, expected)
            times = shape.wall_times(args.runs, list(tools))
            calls = {(tool, scenario): shape.syscalls(tool, scenario)
                     for tool in tools for scenario in SCENARIOS}
            figures.append({"label": label, "summary": summary, "times": times, "calls": calls,
                            "directories": count_directories(workspace.generated),
                            "deleted": len(tree_listing(workspace.generated)) - len(expected)})
        finally:
            workspace.remove()
    return figures


def letter_a_report(figures):
    header = ["tree", "directories", "deleted", "%s cleaning wall ms" % LETTER_A,
              "find cleaning wall ms", "× find", "%s walk alone wall ms" % LETTER_A,
              "find walk alone wall ms", "%s walk syscalls / directory" % LETTER_A,
              "%s cleaning syscalls / directory" % LETTER_A, "find walk syscalls / directory"]
    rows, per_directory = [], []
    for figure in figures:
        times, calls, directories = figure["times"], figure["calls"], figure["directories"]
        median = {key: statistics.median(values) for key, values in times.items()}
        walk = calls[LETTER_A, "walk"] / directories
        cleaning = calls[LETTER_A, "cleaning"] / directories
        per_directory.append((walk, cleaning))
        rows.append([figure["label"], "%d" % directories, "%d" % figure["deleted"],
                     wall_cell(times, median, LETTER_A, "cleaning"),
                     wall_cell(times, median, "find", "cleaning"),
                     "%.2f" % (median[LETTER_A, "cleaning"] / median["find", "cleaning"]),
                     wall_cell(times, median, LETTER_A, "walk"),
                     wall_cell(times, median, "find", "walk"),
                     "%.2f" % walk, "%.2f" % cleaning,
                     "%.2f" % (calls["find", "walk"] / directories)])
    (below_walk, below_cleaning), (above_walk, above_cleaning) = per_directory
    libraries = figures[0]["summary"]["projects"] // 3
    lines = ["", "## Letter A: output folders below their projects and two levels up", "",
             "Trees of %d libraries (generate_tree.generate_libraries), each with two packages in "
             "`Packages/D11` and a demo program in `Demos/<Demo>`: the same files and deletions, "
             "the outputs once in `Win32/Release` below each project and once in shared "
             "`Lib/D11/Win32/Release` and `Bin` folders two levels up, which the walk reaches "
             "before the projects. find deletes the same patterns everywhere, which deletes "
             "exactly what kolvaxen with A deletes." % libraries, "",
             "    %s" % shell_words(letter_a_commands("kolvaxen", None)[LETTER_A]("TREE")), "",
             "| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    lines += ["", "| target | below | two levels up | result |", "|---|---|---|---|",
              "| walk alone with A: syscalls / directory two levels up ≤ below | %.2f | %.2f | %s |"
              % (below_walk, above_walk, "met" if above_walk <= below_walk else "**missed**"),
              "| cleaning with A: syscalls / directory two levels up ≤ below | %.2f | %.2f | %s |"
              % (below_cleaning, above_cleaning,
                 "met" if above_cleaning <= below_cleaning else "**missed**")]
    return "\n".join(lines) + "\n"


# One project directory of many files (generate_tree.generate_large_directory):
# the cleaning of its executables, each asking the executable guard for its
# project file, and the dry run that lists them, at two sizes, so that the
# time per file shows whether the work grows with the directory's size or
# with its square.
LARGE_DIRECTORY_FILES = (10000, 100000)


def large_directory_commands(kolvaxen):
    find = ["-type", "f", "-iname", "*.exe"]
    return {
        "kolvaxen": (lambda tree: [kolvaxen, tree, "*.EXE", "-S"], True),
        "find -delete": (lambda tree: ["find", tree] + find + ["-delete"], True),
        "kolvaxen -N": (lambda tree: [kolvaxen, tree, "*.EXE", "-N"], False),
        "find -printf": (lambda tree: ["find", tree] + find + ["-printf", "%s %p\\n"], False),
    }


def large_directory_figures(args, kolvaxen):
    """For each size: the wall times of each command, every run on a fresh
    copy of the tree, the tools taking turns; each run's tree is checked."""
    commands = large_directory_commands(kolvaxen)
    figures = []
    for files in LARGE_DIRECTORY_FILES:
        workspace = Workspace(args.temp)
        try:
            print("one large directory, %d files: generating and timing %d rounds"
                  % (files, args.runs), flush=True)
            summary = generate_tree.generate_large_directory(workspace.generated, files)
            generated = tree_listing(workspace.generated)
            cleaned = [path for path in generated if not path.lower().endswith(".exe")]
            if len(generated) - len(cleaned) != summary["matching"]:
                sys.exit("benchmark aborted: the large directory holds another number of "
                         "executables than the generator made")
            names = list(commands)
            times = {name: [] for name in names}
            for round_index in range(args.runs):
                shift = round_index % len(names)
                for name in names[shift:] + names[:shift]:
                    command, deletes = commands[name]
                    tree = workspace.fresh_copy(workspace.generated)
                    times[name].append(run_checked(command(tree)))
                    if tree_listing(tree) != (cleaned if deletes else generated):
                        sys.exit("benchmark aborted: %s left another tree than expected (%d files)"
                                 % (name, files))
            figures.append({"files": files, "times": times, "deleted": summary["matching"]})
        finally:
            workspace.remove()
    return figures


def large_directory_report(figures):
    names = list(large_directory_commands("kolvaxen"))
    small, large = figures[0], figures[-1]
    growth = large["files"] / small["files"]
    header = ["tool"] + ["%d files, wall ms median (min–max)" % figure["files"]
                         for figure in figures] + ["× for %d× the files" % growth]
    rows = []
    for name in names:
        cells = []
        for figure in figures:
            values = figure["times"][name]
            cells.append("%s (%s–%s)" % (milliseconds(statistics.median(values)),
                                          milliseconds(min(values)), milliseconds(max(values))))
        rows.append([name] + cells + ["%.1f" % (statistics.median(large["times"][name]) /
                                                statistics.median(small["times"][name]))])
    for name, other in (("kolvaxen", "find -delete"), ("kolvaxen -N", "find -printf")):
        rows.append(["**%s/%s**" % (name, other)] +
                     ["%.2f" % (statistics.median(figure["times"][name]) /
                                statistics.median(figure["times"][other])) for figure in figures] +
                     [""])
    lines = ["", "## One large directory", "",
             "One project directory (generate_tree.generate_large_directory) of as many files: "
             "half project files `P<n>.dpr`, half their executables (`P<n>.exe`, every fourth "
             "`P<n>.EXE`); the cleaning deletes the executables, each after the executable guard "
             "found its project file, the dry run lists them with their sizes as `find -printf` "
             "does. Each run on a fresh `cp -al` copy, page cache warm, the tools taking turns.",
             ""]
    for name, (command, _) in large_directory_commands("kolvaxen").items():
        lines.append("    %s" % shell_words(command("TREE")))
    growth_target = 1.5 * growth
    kolvaxen_growth = statistics.median(large["times"]["kolvaxen"]) / \
        statistics.median(small["times"]["kolvaxen"])
    lines += ["", "| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    lines += ["", "| target | kolvaxen | result |", "|---|---|---|",
              "| cleaning: %d× the files in one directory cost at most %.0f× the time | %.1f× | %s |"
              % (growth, growth_target, kolvaxen_growth,
                 "met" if kolvaxen_growth <= growth_target else "**missed**")]
    return "\n".join(lines) + "\n"


# The preview: the dry run and the listing of a real run (V), beside tools
# that list the same files with their sizes, and the cleaning of the same
# tree; every listing goes to a file.
PREVIEW_DRY_RUN = "kolvaxen -N"
PREVIEW_DRY_RUN_BEFORE = "kolvaxen -N before"
PREVIEW_DRY_RUN_LIMITED = "kolvaxen -N, 1,024 descriptors"
# The dry run's floor: the listing floor and each file's status asked as
# the unlink floor removes it (floor_unlink -s).
PREVIEW_FLOOR_LIST = "floor: listing"
PREVIEW_FLOOR_STATUS = "floor: status calls"
PREVIEW_FIND = "find -printf"
PREVIEW_FD = "fdfind -l"
PREVIEW_CLEANING = "kolvaxen -S (cleaning)"
PREVIEW_CLEANING_LISTED = "kolvaxen -SV (cleaning, listed)"
PREVIEW_LISTERS = (PREVIEW_DRY_RUN, PREVIEW_DRY_RUN_LIMITED, PREVIEW_DRY_RUN_BEFORE, PREVIEW_FIND,
                   PREVIEW_FD, PREVIEW_FLOOR_LIST, PREVIEW_FLOOR_STATUS)


def preview_commands(kolvaxen, kolvaxen_before, floor_list=None, floor_unlink=None,
                     unlink_list=None):
    find_tests = ["-iname", FIND_PATTERNS[0]]
    for pattern in FIND_PATTERNS[1:]:
        find_tests += ["-o", "-iname", pattern]
    commands = {
        PREVIEW_DRY_RUN: lambda tree: [kolvaxen, tree] + KOLVAXEN_PATTERNS + ["-N"],
        PREVIEW_DRY_RUN_LIMITED: lambda tree: LIMIT_PREFIX + [kolvaxen, tree] + KOLVAXEN_PATTERNS +
        ["-N"],
        PREVIEW_FIND: lambda tree: ["find", tree, "-type", "f", "("] + find_tests +
        [")", "-printf", "%s %p\\n"],
        PREVIEW_FD: lambda tree: ["fdfind", "-u", "-t", "f", "-i", FD_REGEX, tree, "-l"],
        PREVIEW_CLEANING: lambda tree: [kolvaxen, tree] + KOLVAXEN_PATTERNS + ["-S"],
        PREVIEW_CLEANING_LISTED: lambda tree: [kolvaxen, tree] + KOLVAXEN_PATTERNS + ["-SV"],
    }
    if kolvaxen_before:
        commands[PREVIEW_DRY_RUN_BEFORE] = \
            lambda tree: [kolvaxen_before, tree] + KOLVAXEN_PATTERNS + ["-N"]
    if floor_list:
        commands[PREVIEW_FLOOR_LIST] = lambda tree: [floor_list, tree]
        commands[PREVIEW_FLOOR_STATUS] = lambda tree: [floor_unlink, "-s", tree, unlink_list]
    return commands


class PreviewBench:
    """Runs of the preview's tools on fresh copies of the generated tree,
    standard output to a file; the listers must leave the tree as it was,
    the cleanings leave the clean tree, and the dry run must list exactly
    what the listed cleaning lists."""

    def __init__(self, workspace, tools, generated, clean):
        self.workspace = workspace
        self.tools = tools
        self.generated = generated
        self.clean = clean
        self.output = os.path.join(workspace.root, "preview.txt")
        self.listings = {}

    def run_once(self, tool, prefix=(), cold=False):
        tree = self.workspace.fresh_copy(self.workspace.generated)
        if cold:
            refused = drop_caches()
            if refused:
                sys.exit("benchmark aborted: the caches could not be dropped: %s" % refused)
        elapsed = run_checked(self.tools[tool](tree), prefix, output=self.output)
        expected = self.generated if tool in PREVIEW_LISTERS else self.clean
        if tree_listing(tree) != expected:
            sys.exit("benchmark aborted: %s left another tree than expected" % tool)
        if tool in (PREVIEW_DRY_RUN, PREVIEW_DRY_RUN_LIMITED, PREVIEW_CLEANING_LISTED) and not prefix:
            with open(self.output, "rb") as written:
                self.listings[tool] = written.read().replace(tree.encode(), b"TREE")
        return elapsed

    def wall_times(self, runs, names, cold=False):
        times = {(tool, "preview"): [] for tool in names}
        for round_index in range(runs):
            shift = round_index % len(names)
            for tool in names[shift:] + names[:shift]:
                times[tool, "preview"].append(self.run_once(tool, cold=cold))
        return times

    def check_listings(self, deleted):
        """The dry run lists what the real run lists, line for line, and
        counts what it deletes."""
        dry = self.listings[PREVIEW_DRY_RUN]
        real = self.listings[PREVIEW_CLEANING_LISTED]
        listing, _, total = dry.rpartition(b"\nProbelauf: ")
        if listing != real:
            sys.exit("benchmark aborted: the dry run's listing differs from the real run's")
        if self.listings[PREVIEW_DRY_RUN_LIMITED] != dry:
            sys.exit("benchmark aborted: the dry run at %d descriptors lists another tree" % LIMIT)
        if not total.startswith(b"%d Dateien" % deleted):
            sys.exit("benchmark aborted: the dry run counts %r, the cleaning deleted %d"
                     % (total, deleted))
        return dry.count(b"\n") - 1

    def syscalls(self, tool):
        """All system calls of one run, and its writes."""
        report = os.path.join(self.workspace.root, "strace.txt")
        self.run_once(tool, ["strace", "-c", "-f", "-o", report, "--"])
        total = writes = None
        with open(report) as lines:
            for line in lines:
                words = line.split()
                if words and words[-1] == "total":
                    total = int(words[3])
                elif words and words[-1] == "write":
                    writes = int(words[3])
        if total is None:
            sys.exit("benchmark aborted: no total in the strace report of %s" % tool)
        return total, writes or 0


def preview_figures(args, workspace, commands, generated, clean, deleted):
    bench = PreviewBench(workspace, commands, generated, clean)
    names = list(commands)
    print("preview: timing %d rounds" % args.runs, flush=True)
    warm = bench.wall_times(args.runs, names)
    lines = bench.check_listings(deleted)
    cold, refused = {}, drop_caches()
    if not refused:
        # Not the floor: each program would read every directory from the disk again.
        print("preview: timing %d rounds on a cold page cache" % args.cold_runs, flush=True)
        cold = bench.wall_times(args.cold_runs, [name for name in names if not name.startswith("floor")],
                                cold=True)
    calls = {tool: bench.syscalls(tool) for tool in names if tool != PREVIEW_FD}
    return {"warm": warm, "cold": cold, "refused": refused, "calls": calls, "lines": lines,
            "names": names}


def preview_report(args, figures, directories, deleted):
    warm, cold, calls, names = figures["warm"], figures["cold"], figures["calls"], figures["names"]
    median = {key: statistics.median(values) for key, values in list(warm.items())}
    cold_median = {key: statistics.median(values) for key, values in cold.items()}
    key = "preview"

    def cell(times, medians, tool):
        return wall_cell(times, medians, tool, key) if (tool, key) in times else "skipped"

    lines = ["", "## The preview: dry run and listing, output to a file", "",
             "The same generated tree (%d directories, %d files to delete), a fresh `cp -al` copy "
             "for every run, standard output to a file; warm: %d alternating runs, cold: %d, each "
             "after `sync; echo 3 > %s`. The listers leave the tree as it was; the dry run's "
             "listing (%d lines) is checked to equal the listed cleaning's line for line, and "
             "its count the files the cleaning deletes.%s"
             % (directories, deleted, args.runs, args.cold_runs, DROP_CACHES, figures["lines"],
                "" if PREVIEW_DRY_RUN_BEFORE not in names else
                " \"%s\" is the build of %s." % (PREVIEW_DRY_RUN_BEFORE, args.preview_before_label)),
             ""]
    lines += ["    " + shell_words(PREVIEW_COMMANDS_SHOWN[tool]("TREE")) + " > FILE"
              for tool in names if tool in PREVIEW_COMMANDS_SHOWN]
    lines += ["", "| tool | warm wall ms, median (min–max) | cold wall ms, median (min–max) | "
              "system calls (warm, one run) | of them writes |", "|---|---|---|---|---|"]
    for tool in names:
        total, writes = calls.get(tool, (None, None))
        lines.append("| %s | %s | %s | %s | %s |" % (
            tool, cell(warm, median, tool), cell(cold, cold_median, tool),
            "" if total is None else "%d (%.2f / directory)" % (total, total / directories),
            "" if writes is None else "%d" % writes))

    def met(ok):
        return "met" if ok else "**missed**"

    n, f, c, v = PREVIEW_DRY_RUN, PREVIEW_FIND, PREVIEW_CLEANING, PREVIEW_CLEANING_LISTED
    limited = PREVIEW_DRY_RUN_LIMITED
    if PREVIEW_FLOOR_STATUS in names:
        lines += ["", "The dry run's floor: `floor_list TREE` (every directory listed once, %d "
                  "threads) and `floor_unlink -s TREE LIST` (a `statx` for each of the %d files, "
                  "whole directories per thread, %d threads), timed in the same warm rounds." % (
                      len(os.sched_getaffinity(0)), deleted, len(os.sched_getaffinity(0))), "",
                  "| | warm |", "|---|---|"]
        floor = median[PREVIEW_FLOOR_LIST, key] + median[PREVIEW_FLOOR_STATUS, key]
        lines.append("| **floor** (listing + status calls), ms | **%s** |" % milliseconds(floor))
        for tool in (n, limited, f):
            lines.append("| **%s/floor** | **%.1f** |" % (tool, median[tool, key] / floor))
    targets = [("warm: N ≤ 0.35 × find -printf", median[n, key] / median[f, key], 0.35),
               ("warm: N ≤ 1.1 × the cleaning", median[n, key] / median[c, key], 1.1),
               ("warm: N at 1,024 descriptors ≤ 1.15 × at the machine's limit",
                median[limited, key] / median[n, key], 1.15),
               ("warm: cleaning with V ≤ 1.15 × without", median[v, key] / median[c, key], 1.15)]
    if cold:
        targets = [("cold: N ≤ 0.25 × find -printf", cold_median[n, key] / cold_median[f, key], 0.25),
                   ("cold: N ≤ 1.1 × the cleaning", cold_median[n, key] / cold_median[c, key], 1.1),
                   ("cold: N at 1,024 descriptors ≤ 1.15 × at the machine's limit",
                    cold_median[limited, key] / cold_median[n, key], 1.15),
                   ] + targets
    else:
        lines += ["", "Cold rows skipped: the caches could not be dropped (%s)." % figures["refused"]]
    lines += ["", "| target | kolvaxen | result |", "|---|---|---|"]
    lines += ["| %s | %.2f | %s |" % (name, value, met(value <= bound))
              for name, value, bound in targets]
    return "\n".join(lines) + "\n"


PREVIEW_COMMANDS_SHOWN = preview_commands("kolvaxen", None)


# The descriptor limit and ten times the tree: the counting runs and the
# cleaning with totals at the machine's limit and at 1,024 descriptors, on
# the benchmark's tree and on one ten times its size (more directories than
# either limit lets a run keep open), beside find -printf.
TEN_TIMES = 10
SCALED_LETTERS = ("-SN", "-SNA", "-SZ")


def scaled_commands(kolvaxen):
    """Name -> (command for a tree, whether it leaves the tree as it was)."""
    find_tests = ["-iname", FIND_PATTERNS[0]]
    for pattern in FIND_PATTERNS[1:]:
        find_tests += ["-o", "-iname", pattern]
    commands = {}
    for letters in SCALED_LETTERS:
        def command(tree, letters=letters):
            return [kolvaxen, tree] + KOLVAXEN_PATTERNS + [letters]
        commands["kolvaxen %s" % letters] = (command, letters != "-SZ")
        commands["kolvaxen %s, 1,024 descriptors" % letters] = (
            lambda tree, command=command: LIMIT_PREFIX + command(tree), letters != "-SZ")
    commands["find -printf"] = (lambda tree: ["find", tree, "-type", "f", "("] + find_tests +
                                [")", "-printf", "%s %p\\n"], True)
    return commands


def kept_tree(args, scale):
    """The generated tree of `scale` and its clean copy (cleaned by find),
    kept in the scratch folder from one run to the next: made again only
    when the generator or the seed changed. Its folder and summary."""
    with open(generate_tree.__file__, "rb") as source:
        generator = hashlib.sha256(source.read()).hexdigest()
    folder = os.path.join(args.scratch, "tree-%dx-seed%d" % (scale, args.seed))
    stamp = os.path.join(folder, "summary.json")
    if os.path.exists(stamp):
        with open(stamp) as kept:
            summary = json.load(kept)
        if summary.get("generator") == generator:
            print("kept tree (scale %d): %s" % (scale, folder), flush=True)
            return folder, summary
    print("generating the tree (scale %d) into %s, kept for later runs" % (scale, folder),
          flush=True)
    subprocess.run(["rm", "-rf", folder], check=True)
    os.makedirs(args.scratch, exist_ok=True)
    summary = generate_tree.generate(os.path.join(folder, "generated"), scale, args.seed)
    find = tool_commands(None, None, None)["find"]
    subprocess.run(["cp", "-al", os.path.join(folder, "generated"), os.path.join(folder, "clean")],
                   check=True)
    run_checked(find(os.path.join(folder, "clean")))
    summary["generator"] = generator
    summary["directories"] = count_directories(os.path.join(folder, "generated"))
    with open(stamp + ".new", "w") as kept:
        json.dump(summary, kept)
    os.replace(stamp + ".new", stamp)  # written last: a folder without it is made again
    return folder, summary


def scaled_rounds(commands, rounds, trees, scale, cold=False):
    """The wall times of each command over `rounds`, the commands taking
    turns: the listers on the kept tree itself, checked unchanged after
    every round, the cleanings on a fresh copy, checked to leave the clean
    tree. With `cold`, the caches are dropped before every run, after its
    copy is made."""
    generated, copy, generated_listing, clean_listing = trees
    names = list(commands)
    times = {name: [] for name in names}
    for round_index in range(rounds):
        shift = round_index % len(names)
        for name in names[shift:] + names[:shift]:
            command, lists = commands[name]
            tree = generated
            if not lists:
                subprocess.run(["rm", "-rf", copy], check=True)
                subprocess.run(["cp", "-al", generated, copy], check=True)
                tree = copy
            if cold:
                refused = drop_caches()
                if refused:
                    sys.exit("benchmark aborted: the caches could not be dropped: %s" % refused)
            times[name].append(run_checked(command(tree)))
            if not lists and tree_listing(copy) != clean_listing:
                sys.exit("benchmark aborted: %s left another tree than find (scale %d)"
                         % (name, scale))
        if tree_listing(generated) != generated_listing:
            sys.exit("benchmark aborted: a dry run changed the kept tree %s" % generated)
    return times


def scaled_figures(args, kolvaxen):
    """For the benchmark's tree and the tree ten times its size: the wall
    times of each command, the tools taking turns; the listers run on the
    kept tree itself (checked unchanged after every round), the cleanings
    on a fresh copy (checked to leave the clean tree)."""
    commands = scaled_commands(kolvaxen)
    figures = []
    for scale in (1, TEN_TIMES):
        folder, summary = kept_tree(args, scale)
        generated = os.path.join(folder, "generated")
        copy = os.path.join(folder, "TREE")
        generated_listing = tree_listing(generated)
        clean_listing = tree_listing(os.path.join(folder, "clean"))
        if len(generated_listing) - len(clean_listing) != summary["matching"]:
            sys.exit("benchmark aborted: the kept tree %s is not what the generator made" % folder)
        names = list(commands)
        # A kept tree may have been written just now or long ago: its writes
        # out, and its directories and inodes read, before anything is timed.
        os.sync()
        for name in names:
            command, lists = commands[name]
            if lists:
                run_checked(command(generated))
        rounds = args.ten_times_runs if scale == TEN_TIMES else args.one_times_runs
        print("descriptor limits, scale %d: timing %d rounds" % (scale, rounds), flush=True)
        trees = (generated, copy, generated_listing, clean_listing)
        try:
            times = scaled_rounds(commands, rounds, trees, scale)
            cold_times = {}
            cold_refused = drop_caches()
            if cold_refused:
                print("descriptor limits, scale %d: cold rows skipped (%s)" % (scale, cold_refused),
                      flush=True)
            else:
                print("descriptor limits, scale %d: timing %d rounds on a cold page cache"
                      % (scale, args.cold_runs), flush=True)
                cold_times = scaled_rounds(
                    {name: command for name, command in commands.items()
                     if name.startswith("kolvaxen")}, args.cold_runs, trees, scale, cold=True)
        finally:
            subprocess.run(["rm", "-rf", copy], check=True)
        figures.append({"scale": scale, "times": times, "cold_times": cold_times,
                        "cold_refused": cold_refused, "directories": summary["directories"],
                        "files": summary["files"], "deleted": summary["matching"],
                        "folder": folder})
    return figures


def scaled_report(args, figures):
    names = list(scaled_commands("kolvaxen"))
    soft, hard = descriptor_limits()
    small, large = figures
    medians = [{name: statistics.median(values) for name, values in figure["times"].items()}
               for figure in figures]
    header = ["command"] + ["%d× tree (%s directories, %s files, %s to delete), wall ms "
                            "median (min–max)" % (figure["scale"], "{:,}".format(figure["directories"]),
                                                  "{:,}".format(figure["files"]),
                                                  "{:,}".format(figure["deleted"]))
                            for figure in figures] + ["%d× / 1×" % TEN_TIMES]
    rows = []
    for name in names:
        cells = []
        for figure, median in zip(figures, medians):
            values = figure["times"][name]
            cells.append("%s (%s–%s)" % (milliseconds(median[name]), milliseconds(min(values)),
                                          milliseconds(max(values))))
        rows.append([name] + cells + ["%.1f" % (medians[1][name] / medians[0][name])])
    for letters in SCALED_LETTERS:
        name = "kolvaxen %s" % letters
        rows.append(["**%s: 1,024 / %s descriptors**" % (letters, soft)] +
                    ["**%.2f**" % (median[name + ", 1,024 descriptors"] / median[name])
                     for median in medians] + [""])
    for letters in ("-SN", "-SNA"):
        rows.append(["**kolvaxen %s/find -printf**" % letters] +
                    ["%.2f" % (median["kolvaxen %s" % letters] / median["find -printf"])
                     for median in medians] + [""])

    def met(ok):
        return "met" if ok else "**missed**"
    targets = []
    for letters in SCALED_LETTERS:
        name = "kolvaxen %s" % letters
        for figure, median in zip(figures, medians):
            value = median[name + ", 1,024 descriptors"] / median[name]
            targets.append(("%s, %d× tree: at 1,024 descriptors ≤ 1.15 × at %s"
                            % (letters, figure["scale"], soft), "%.2f" % value,
                            met(value <= 1.15)))
        for suffix in ("", ", 1,024 descriptors"):
            value = medians[1][name + suffix] / medians[0][name + suffix]
            targets.append(("%s%s: %d× tree ≤ %d × the time of the 1× tree"
                            % (letters, suffix, TEN_TIMES, 12), "%.1f" % value, met(value <= 12)))
    value = medians[1]["kolvaxen -SN"] / medians[1]["find -printf"]
    targets.append(("-SN, %d× tree: ≤ 0.35 × find -printf" % TEN_TIMES, "%.2f" % value,
                    met(value <= 0.35)))
    value = medians[1]["kolvaxen -SN, 1,024 descriptors"] / medians[1]["find -printf"]
    targets.append(("-SN at 1,024 descriptors, %d× tree: ≤ 0.35 × find -printf" % TEN_TIMES,
                    "%.2f" % value, met(value <= 0.35)))
    lines = ["", "## The descriptor limit and ten times the tree", "",
             "The counting runs and the cleaning with totals at this machine's limit on open "
             "files (soft %s, hard %s; kolvaxen raises its soft limit to the hard one) and at "
             "1,024 descriptors, soft and hard (`%s`, as `ulimit -n 1024` sets it; run without "
             "prlimit by a small process that holds the limit and starts and times them as the "
             "benchmark does the others: bench/limited_runs.py), on the "
             "benchmark's tree and on one ten times its size, beside `find -printf`, page cache "
             "warm, %d rounds on the benchmark's tree and %d on the larger one, the tools taking "
             "turns. The trees are generated once and kept in "
             "`%s` (made again when the generator changes). The dry runs and find run on the "
             "kept tree itself, which is checked unchanged after every round; `-SZ` runs on a "
             "fresh `cp -al` copy, which must end as find's clean tree. Before the rounds the "
             "dirty pages are written out (`sync`) and each lister runs once untimed, so that a "
             "tree kept from an earlier run is in memory too. Standard output goes to "
             "/dev/null." % (soft, hard, shell_words(LIMIT_PREFIX), args.one_times_runs,
                             args.ten_times_runs, args.scratch), ""]
    lines += ["    " + shell_words(command("TREE")) for name, (command, _) in
              scaled_commands("kolvaxen").items() if not name.endswith("1,024 descriptors")]
    lines += ["", "| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    cold_lines, cold_targets = scaled_cold_section(args, figures, soft)
    lines += cold_lines
    lines += ["", "| target | kolvaxen | result |", "|---|---|---|"]
    lines += ["| %s | %s | %s |" % target for target in targets + cold_targets]
    return "\n".join(lines) + "\n"


def scaled_cold_section(args, figures, soft):
    """The kolvaxen rows on a cold page cache, or why they were skipped;
    its lines and its targets."""
    refused = [figure["cold_refused"] for figure in figures if figure["cold_refused"]]
    lines = ["", "On a cold page cache: the kolvaxen commands again, the caches dropped "
             "(`sync; echo 3 > /proc/sys/vm/drop_caches`) before every run, after the copy that "
             "`-SZ` runs on was made, %d rounds on each tree, the commands taking turns."
             % args.cold_runs, ""]
    if refused:
        return lines[:1] + ["On a cold page cache: skipped, the caches cannot be dropped (%s)."
                            % refused[0]], []
    names = list(figures[0]["cold_times"])
    medians = [{name: statistics.median(values) for name, values in figure["cold_times"].items()}
               for figure in figures]
    lines += ["| cold page cache | " +
              " | ".join("%d× tree, wall ms median (min–max)" % figure["scale"]
                         for figure in figures) + " | %d× / 1× |" % TEN_TIMES,
              "|---|" + "---|" * (len(figures) + 1)]
    for name in names:
        cells = ["%s (%s–%s)" % (milliseconds(median[name]),
                                 milliseconds(min(figure["cold_times"][name])),
                                 milliseconds(max(figure["cold_times"][name])))
                 for figure, median in zip(figures, medians)]
        lines.append("| %s | %s | %.1f |" % (name, " | ".join(cells),
                                              medians[1][name] / medians[0][name]))
    targets = []
    for letters in SCALED_LETTERS:
        name = "kolvaxen %s" % letters
        ratios = [median[name + ", 1,024 descriptors"] / median[name] for median in medians]
        lines.append("| **%s: 1,024 / %s descriptors** | %s |  |"
                     % (letters, soft, " | ".join("**%.2f**" % ratio for ratio in ratios)))
        for figure, ratio in zip(figures, ratios):
            targets.append(("%s, %d× tree, cold: at 1,024 descriptors ≤ 1.15 × at %s"
                            % (letters, figure["scale"], soft), "%.2f" % ratio,
                            "met" if ratio <= 1.15 else "**missed**"))
    return lines, targets


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kolvaxen", required=True, help="the kolvaxen binary")
    parser.add_argument("--kolvaxen-serial",
                        help="the kolvaxen binary that deletes on its walking thread only")
    parser.add_argument("--kolvaxen-before",
                        help="the build before reading ahead on a local disk, for the cold rows")
    parser.add_argument("--floor-list", help="the listing floor's program (floor_list.c)")
    parser.add_argument("--floor-unlink", help="the unlink floor's program (floor_unlink.c)")
    parser.add_argument("--only", choices=["large-directory", "descriptor-limit"],
                        help="only these rows (nothing else timed): the one large directory (warm), "
                        "or the descriptor limit and ten times the tree")
    parser.add_argument("--before-label", default="the earlier revision",
                        help="what --kolvaxen-before is, for the report")
    parser.add_argument("--scale", type=int, default=1, help="tree size factor (default 1)")
    parser.add_argument("--runs", type=int, default=7, help="timed runs per tool and scenario")
    parser.add_argument("--no-cold", action="store_true",
                        help="skip the rows on a cold page cache: the system's caches stay as "
                        "they are, also as root")
    parser.add_argument("--cold-runs", type=int, default=5,
                        help="timed runs per tool and scenario on a cold page cache")
    parser.add_argument("--ten-times-runs", type=int, default=5,
                        help="rounds of the descriptor limit's rows on the tree ten times "
                        "larger (default 5)")
    parser.add_argument("--one-times-runs", type=int, default=21,
                        help="rounds of the descriptor limit's rows on the benchmark's tree, whose "
                        "runs are short, so that a few milliseconds of the machine's noise move "
                        "the median less (default 21)")
    parser.add_argument("--no-ten-times", action="store_true",
                        help="skip the descriptor limit's rows and the tree ten times larger")
    parser.add_argument("--scratch", default=os.path.join(tempfile.gettempdir(),
                                                          "kolvaxen-bench-scratch"),
                        help="where the trees kept from run to run go (the tree ten times "
                        "larger), and their copies")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--temp", default=tempfile.gettempdir(), help="where the trees go")
    parser.add_argument("--output", help="file to write the report to")
    parser.add_argument("--revision", default="", help="the source revision, for the report")
    parser.add_argument("--kolvaxen-preview-before",
                        help="an earlier build, for the dry run's row in the preview")
    parser.add_argument("--preview-before-label", default="the earlier revision",
                        help="what --kolvaxen-preview-before is, for the report")
    parser.add_argument("--only-preview", action="store_true",
                        help="the preview's section alone")
    args = parser.parse_args()

    if args.no_cold:
        global COLD_SKIPPED
        COLD_SKIPPED = "--no-cold"
    # Stopped from outside: still remove the trees.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("benchmark stopped"))
    if args.only:
        # The rows first, so that the machine's facts give the load at the end.
        if args.only == "large-directory":
            title = "one large directory"
            rows = large_directory_report(large_directory_figures(args,
                                                                  os.path.abspath(args.kolvaxen)))
        else:
            title = "the descriptor limit and ten times the tree"
            rows = scaled_report(args, scaled_figures(args, os.path.abspath(args.kolvaxen)))
        text = "# Benchmark: kolvaxen against find, %s\n\n" % title
        text += "\n".join("- %s: %s" % item for item in machine_facts(args.temp).items()) + "\n"
        text += "- kolvaxen: %s %s\n- %s\n" % (args.kolvaxen, args.revision,
                                                 version_of(["find", "--version"]))
        write_report(text + rows, args.output)
        return
    if not args.kolvaxen_serial or not args.kolvaxen_before:
        parser.error("--kolvaxen-serial and --kolvaxen-before are needed for the whole benchmark")
    if not args.floor_list or not args.floor_unlink:
        parser.error("--floor-list and --floor-unlink are needed for the whole benchmark")
    workspace = Workspace(args.temp)
    try:
        print("generating the tree (scale %d) in %s" % (args.scale, workspace.root), flush=True)
        summary = generate_tree.generate(workspace.generated, args.scale, args.seed)
        commands = tool_commands(os.path.abspath(args.kolvaxen), os.path.abspath(args.kolvaxen_serial),
                                 os.path.abspath(args.kolvaxen_before))
        tools = {name: command for name, command in commands.items() if name != BEFORE}
        expected = make_clean_tree(workspace, tools["find"], summary["matching"])
        directories = count_directories(workspace.generated)
        generated = tree_listing(workspace.generated)
        deleted = len(generated) - len(expected)
        unlink_list = os.path.join(workspace.root, "unlink-list.txt")
        write_unlink_list(unlink_list, generated, expected)
        floor_list, floor_unlink = os.path.abspath(args.floor_list), os.path.abspath(args.floor_unlink)
        floors = floor_commands(floor_list, floor_unlink, unlink_list)
        check_floors(floors, workspace.generated, directories, deleted)

        preview = preview_commands(
            os.path.abspath(args.kolvaxen),
            args.kolvaxen_preview_before and os.path.abspath(args.kolvaxen_preview_before),
            floor_list, floor_unlink, unlink_list)
        preview_text = preview_report(
            args, preview_figures(args, workspace, preview, generated, expected, deleted),
            directories, deleted)
        if args.only_preview:
            write_report("# Benchmark: the preview\n" + preview_text, args.output)
            return
        bench = Bench(workspace, dict(commands, **floors), expected, generated)
        print("timing %d rounds" % args.runs, flush=True)
        times = bench.wall_times(args.runs, list(tools) + list(floors))
        print("timing %d rounds on 2 cores" % args.runs, flush=True)
        two_core_times = bench.wall_times(args.runs, list(tools) + list(floors), TWO_CORES)
        cold_times = {}
        cold_refused = drop_caches()
        if cold_refused:
            print("cold page cache: skipped, the caches cannot be dropped (%s)" % cold_refused,
                  flush=True)
        else:
            print("timing %d rounds on a cold page cache" % args.cold_runs, flush=True)
            cold_times = bench.wall_times(args.cold_runs, COLD_TOOLS, cold=True)
        print("counting system calls and peak memory", flush=True)
        calls, memory = {}, {}
        for tool in tools:
            for scenario in SCENARIOS:
                calls[tool, scenario] = bench.syscalls(tool, scenario)
                memory[tool, scenario] = bench.peak_memory_kib(tool, scenario)
        workspace.remove_copy()

        soft, hard = descriptor_limits()
        versions = ["kolvaxen: %s %s" % (args.kolvaxen, args.revision),
                    "open files: this machine's limit, soft %s, hard %s (kolvaxen raises its soft "
                    "limit to the hard one); \"%s\" runs under `%s` (soft and hard, as "
                    "`ulimit -n %d` sets it; run without prlimit by a small process that holds the "
                    "limit and starts and times them as the benchmark does the others: "
                    "bench/limited_runs.py)" % (soft, hard, LIMITED,
                                                              shell_words(LIMIT_PREFIX), LIMIT),
                    "floor programs: %s, %s (built with `cc -O2`)" % (args.floor_list,
                                                                     args.floor_unlink),
                    "%s: %s (%s)" % (BEFORE, args.kolvaxen_before, args.before_label),
                    version_of(["find", "--version"]),
                    version_of(["fdfind", "--version"]), version_of(["strace", "-V"])]
        text = report(args, machine_facts(args.temp), versions, summary, directories, deleted,
                      tools, times, calls, memory, two_core_times, cold_times, cold_refused)
        text += preview_text
        text += letter_a_report(letter_a_figures(args, os.path.abspath(args.kolvaxen),
                                                 tools["find"]))
        text += large_directory_report(large_directory_figures(args, os.path.abspath(args.kolvaxen)))
        if args.no_ten_times:
            text += "\n## The descriptor limit and ten times the tree\n\nSkipped (--no-ten-times).\n"
        elif args.scale != 1:
            text += ("\n## The descriptor limit and ten times the tree\n\nSkipped: these rows "
                     "are made on the default tree (scale 1) and on ten times it.\n")
        else:
            text += scaled_report(args, scaled_figures(args, os.path.abspath(args.kolvaxen)))
    finally:
        workspace.remove()
    write_report(text, args.output)


if __name__ == "__main__":
    main()
