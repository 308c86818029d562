#!/usr/bin/env python3
"""Benchmarks kolvaxen against GNU find and fd on a network share.

Run by bench/share.sh, which starts the share (scripts/share-mount.sh) and
passes its state. The trees lie on the server's disk; every run gets a fresh
`cp -al` copy there and a fresh sshfs mount of it, so the client's caches
start cold, and the tool runs against the mount:

  cleaning  the generated tree: find -delete, fdfind -X rm, kolvaxen,
            kolvaxen with one deletion worker, the earlier build
  walk      the clean tree (nothing to delete): kolvaxen and the earlier
            build against find -type f
  dry run   the generated tree with N: kolvaxen and the earlier build

and, for letter A, kolvaxen with A against find on two trees of libraries
(the outputs below their projects, and two levels up), cleaning and walking.

Wall times are medians of alternating runs (the order of the tools rotates
from round to round). After every run the tree on the server is compared with
the tree that run must leave; any difference aborts the benchmark.

Writes a Markdown report to standard output and to --output.
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402
import generate_tree  # noqa: E402

FIND = "find -delete"
FD = "fdfind -X rm"
KOLVAXEN = "kolvaxen"
ONE = "kolvaxen, one worker"
BEFORE = "earlier build"
FIND_FILES = "find -type f"

CLEANING, WALK, DRY_RUN = "cleaning", "walk alone", "dry run"


def tool_commands(kolvaxen, kolvaxen_one, kolvaxen_before):
    """Each scenario's tools and their command lines for a tree."""
    current = bench.tool_commands(kolvaxen, kolvaxen_one, kolvaxen_before)
    before = current[bench.BEFORE]

    def dry_run(cleaning):
        return lambda tree: [word if word != "-S" else "-N" for word in cleaning(tree)]

    return {
        CLEANING: {FIND: current["find"], FD: current["fdfind"], KOLVAXEN: current["kolvaxen"],
                   ONE: current[bench.SERIAL], BEFORE: before},
        WALK: {FIND_FILES: lambda tree: ["find", tree, "-type", "f"],
               KOLVAXEN: current["kolvaxen"], BEFORE: before},
        DRY_RUN: {KOLVAXEN: dry_run(current["kolvaxen"]), BEFORE: dry_run(before)},
    }


class Share:
    """Mounts a tree on the server's disk afresh for one run."""

    def __init__(self, script, state, mount_point):
        self.script = script
        self.state = state
        self.mount_point = mount_point

    def mount(self, tree):
        subprocess.run([self.script, "mount", self.state, tree, self.mount_point], check=True)

    def unmount(self):
        subprocess.run([self.script, "unmount", self.state, self.mount_point], check=True)


class ShareBench:
    def __init__(self, workspace, share, commands, expected):
        self.workspace = workspace
        self.share = share
        self.commands = commands
        self.expected = expected  # scenario -> the listing the tree must have after the run

    def run_once(self, scenario, tool):
        source = self.workspace.clean if scenario == WALK else self.workspace.generated
        tree = self.workspace.fresh_copy(source)
        self.share.mount(tree)
        try:
            elapsed = bench.run_checked(self.commands[scenario][tool](self.share.mount_point))
        finally:
            self.share.unmount()
        if bench.tree_listing(tree) != self.expected[scenario]:
            sys.exit("benchmark aborted: %s left another tree than expected (%s)" % (tool, scenario))
        return elapsed

    def wall_times(self, runs):
        times = {(scenario, tool): [] for scenario, tools in self.commands.items() for tool in tools}
        for round_index in range(runs):
            print("round %d of %d" % (round_index + 1, runs), flush=True)
            for scenario, tools in self.commands.items():
                names = list(tools)
                shift = round_index % len(names)
                for tool in names[shift:] + names[:shift]:
                    times[scenario, tool].append(self.run_once(scenario, tool))
        return times


def seconds_cell(values):
    return "%.2f (%.2f–%.2f)" % (statistics.median(values), min(values), max(values))


def report(args, facts, versions, summary, directories, deleted, commands, times):
    median = {key: statistics.median(values) for key, values in times.items()}

    def ratio(a, b):
        return "%.2f" % (a / b) if b else "n/a"

    def met(ok):
        return "met" if ok else "**missed**"

    find_delete = median[CLEANING, FIND]
    find_files = median[WALK, FIND_FILES]
    round_trip = args.round_trip.split("/")
    average_ms = float(round_trip[1]) if len(round_trip) == 4 else float("nan")

    summary_header = ["tree, round trip", FIND, FD, KOLVAXEN, ONE, BEFORE,
                      "walk alone (no match)", FIND_FILES, "dry run (N)"]
    summary_row = ["%d projects (%d directories, %d deletions), %.1f ms" % (
        summary["projects"], directories, deleted, average_ms)]
    summary_row += ["%.1f s" % median[CLEANING, tool] for tool in (FIND, FD, KOLVAXEN, ONE, BEFORE)]
    summary_row += ["%.1f s" % median[WALK, KOLVAXEN], "%.1f s" % find_files,
                    "%.1f s" % median[DRY_RUN, KOLVAXEN]]
    ratio_row = ["**× find**"]
    ratio_row += [ratio(median[CLEANING, tool], find_delete) for tool in (FIND, FD, KOLVAXEN, ONE, BEFORE)]
    ratio_row += [ratio(median[WALK, KOLVAXEN], find_files) + " × find -type f", "1.00",
                  ratio(median[DRY_RUN, KOLVAXEN], find_delete) + " × find -delete"]

    detail_header = ["scenario", "tool", "wall s, median (min–max)", "× find"]
    detail_rows = []
    for scenario, tools in commands.items():
        reference = find_files if scenario == WALK else find_delete
        for tool in tools:
            detail_rows.append([scenario, tool, seconds_cell(times[scenario, tool]),
                                ratio(median[scenario, tool], reference)])

    targets = [
        ("cleaning ≤ 0.12 × find -delete", ratio(median[CLEANING, KOLVAXEN], find_delete),
         met(median[CLEANING, KOLVAXEN] <= 0.12 * find_delete)),
        ("dry run ≤ 0.06 × find -delete", ratio(median[DRY_RUN, KOLVAXEN], find_delete),
         met(median[DRY_RUN, KOLVAXEN] <= 0.06 * find_delete)),
        ("walk alone ≤ 0.2 × find -type f", ratio(median[WALK, KOLVAXEN], find_files),
         met(median[WALK, KOLVAXEN] <= 0.2 * find_files)),
    ]

    lines = ["# Benchmark on a network share: kolvaxen against find and fd", "",
             "Command: `%s`" % args.command, ""]
    lines += ["- %s: %s" % item for item in facts.items()]
    lines += ["- %s" % v for v in versions]
    lines += [
        "- share: sshd (SFTP, internal-sftp) in a network namespace of its own, sshfs in a second "
        "one, two tap devices joined by vde_switch hubs and a wirefilter delaying %s ms each way; "
        "round trip measured by ping (50 packets): min/avg/max/mdev %s ms" % (args.delay, args.round_trip),
        "- sshfs options: %s (its caching as a user's mount has it: the directory cache keeps the "
        "names and attributes a listing brought; one SSH connection); a fresh mount for every run, "
        "so every cache of the client starts empty (the server's disk cache stays warm, as a file "
        "server's would)" % args.sshfs_options,
        "- tree (on the server's disk): generate_tree.py --projects %d --large-every %d "
        "--large-files %d --seed %d: %d projects (%d of them large, %d files in their directory), "
        "%d directories, %d files, %d deleted by the cleaning" % (
            summary["projects"], args.large_every, args.large_files, args.seed, summary["projects"],
            len(range(0, summary["projects"], args.large_every)) if args.large_every else 0,
            args.large_files, directories, summary["files"], deleted),
        "- wall times: %d alternating runs per tool and scenario, each on a fresh `cp -al` copy "
        "on the server and a fresh mount; the time of the tool alone, mounting not counted" % args.runs,
        "- fdfind runs with its default thread count on this machine; \"%s\" is kolvaxen with its "
        "deletion pool fixed at one worker (kolvaxen_pool_1); \"%s\" is %s" % (
            ONE, BEFORE, args.before_label),
        ""]
    lines += ["Commands (MOUNT is the fresh mount):", ""]
    for scenario, tools in commands.items():
        for tool, command_of in tools.items():
            lines.append("    %-11s %-22s %s" % (scenario + ":", tool + ":",
                                                bench.shell_words(command_of("MOUNT"))))
    lines += ["", "| " + " | ".join(summary_header) + " |", "|" + "---|" * len(summary_header)]
    lines += ["| " + " | ".join(summary_row) + " |", "| " + " | ".join(ratio_row) + " |"]
    lines += ["", "| " + " | ".join(detail_header) + " |", "|" + "---|" * len(detail_header)]
    lines += ["| " + " | ".join(row) + " |" for row in detail_rows]
    lines += ["", "Targets (set for 1 ms each way; this run: %s ms):" % args.delay, "", "| target | kolvaxen | result |", "|---|---|---|"]
    lines += ["| %s | %s | %s |" % target for target in targets]
    return "\n".join(lines) + "\n"


def letter_a_times(args, share, kolvaxen, find_command):
    """For each shape of bench.LETTER_A_SHAPES: its tree's size and the wall
    times of kolvaxen with A against find, cleaning and walking alone."""
    figures = []
    for label, above in bench.LETTER_A_SHAPES:
        workspace = bench.Workspace(args.temp)
        try:
            print("letter A, %s" % label, flush=True)
            summary = generate_tree.generate_libraries(workspace.generated, seed=args.seed,
                                                       above=above, libraries=args.libraries)
            clean = bench.make_clean_tree(workspace, find_command, summary["matching"])
            letter_a = bench.letter_a_commands(kolvaxen, find_command)[bench.LETTER_A]
            commands = {CLEANING: {FIND: find_command, bench.LETTER_A: letter_a},
                        WALK: {FIND_FILES: lambda tree: ["find", tree, "-type", "f"],
                               bench.LETTER_A: letter_a}}
            expected = {CLEANING: clean, WALK: clean}
            times = ShareBench(workspace, share, commands, expected).wall_times(args.runs)
            figures.append({"label": label, "times": times,
                            "directories": bench.count_directories(workspace.generated),
                            "deleted": len(bench.tree_listing(workspace.generated)) - len(clean)})
        finally:
            workspace.remove()
    return figures


def letter_a_report(args, figures):
    header = ["tree", "directories", "deleted", "%s cleaning s" % bench.LETTER_A, "%s s" % FIND,
              "× find -delete", "%s walk alone s" % bench.LETTER_A, "%s s" % FIND_FILES,
              "× find -type f"]
    rows = []
    for figure in figures:
        times = figure["times"]
        median = {key: statistics.median(values) for key, values in times.items()}
        rows.append([figure["label"], "%d" % figure["directories"], "%d" % figure["deleted"],
                     seconds_cell(times[CLEANING, bench.LETTER_A]), seconds_cell(times[CLEANING, FIND]),
                     "%.2f" % (median[CLEANING, bench.LETTER_A] / median[CLEANING, FIND]),
                     seconds_cell(times[WALK, bench.LETTER_A]), seconds_cell(times[WALK, FIND_FILES]),
                     "%.2f" % (median[WALK, bench.LETTER_A] / median[WALK, FIND_FILES])])
    lines = ["", "## Letter A: output folders below their projects and two levels up", "",
             "Trees of %d libraries (generate_tree.generate_libraries, seed %d; see bench/README.md), "
             "the outputs once below each project and once in shared folders two levels up; "
             "%d alternating runs each, a fresh copy and mount for every run:" % (
                 args.libraries, args.seed, args.runs), "",
             "| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kolvaxen", required=True)
    parser.add_argument("--kolvaxen-one", required=True, help="kolvaxen with one deletion worker")
    parser.add_argument("--kolvaxen-before", required=True, help="the earlier build to compare with")
    parser.add_argument("--before-label", default="the earlier build", help="for the report")
    parser.add_argument("--share-script", required=True, help="scripts/share-mount.sh")
    parser.add_argument("--share-state", required=True, help="the WORK of a running share_start")
    parser.add_argument("--mount-point", required=True)
    parser.add_argument("--round-trip", required=True, help="ping's min/avg/max/mdev in ms")
    parser.add_argument("--delay", required=True, help="ms each way, for the report")
    parser.add_argument("--sshfs-options", required=True, help="for the report")
    parser.add_argument("--projects", type=int, default=240)
    parser.add_argument("--large-every", type=int, default=40)
    parser.add_argument("--large-files", type=int, default=600)
    parser.add_argument("--libraries", type=int, default=20,
                        help="libraries in each tree of the letter-A rows")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--temp", default=tempfile.gettempdir(), help="where the server's trees go")
    parser.add_argument("--output")
    parser.add_argument("--revision", default="")
    parser.add_argument("--command", default="bench/share.sh", help="for the report")
    args = parser.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit("benchmark stopped"))
    workspace = bench.Workspace(args.temp)
    try:
        print("generating the tree in %s" % workspace.root, flush=True)
        summary = generate_tree.generate(workspace.generated, seed=args.seed, projects=args.projects,
                                         large_every=args.large_every, large_files=args.large_files)
        commands = tool_commands(os.path.abspath(args.kolvaxen), os.path.abspath(args.kolvaxen_one),
                                 os.path.abspath(args.kolvaxen_before))
        clean = bench.make_clean_tree(workspace, commands[CLEANING][FIND], summary["matching"])
        generated = bench.tree_listing(workspace.generated)
        deleted = len(generated) - len(clean)
        expected = {CLEANING: clean, WALK: clean, DRY_RUN: generated}

        share = Share(args.share_script, args.share_state, args.mount_point)
        times = ShareBench(workspace, share, commands, expected).wall_times(args.runs)
        workspace.remove_copy()
        letter_a = letter_a_times(args, share, os.path.abspath(args.kolvaxen),
                                  commands[CLEANING][FIND])

        versions = ["kolvaxen: %s %s" % (args.kolvaxen, args.revision),
                    "earlier build: %s" % args.kolvaxen_before,
                    bench.version_of(["find", "--version"]), bench.version_of(["fdfind", "--version"]),
                    bench.version_of(["sshfs", "--version"]), bench.version_of(["ssh", "-V"])]
        text = report(args, bench.machine_facts(args.temp), versions, summary,
                      bench.count_directories(workspace.generated), deleted, commands, times)
        text += letter_a_report(args, letter_a)
    finally:
        workspace.remove()
    bench.write_report(text, args.output)


if __name__ == "__main__":
    main()
