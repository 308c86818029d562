#!/usr/bin/env python3
"""Times letter A on hostile option files, builds side by side.

Each shape is a tree of one project directory (App.dpr) whose option files
ask the resolution of their output folders for as much work as they can:

  meet       $(Platform)\\..\\$(Config)\\..\\$(Platform), P platforms and
             P configurations, a folder for each (2,000 and 3,000)
  case       the 8,192 spellings of abcdefghijklm as platforms and as
             configurations, $(Platform)\\$(Config)\\$(Platform)$(Config)
  values     V values $(Platform)\\d<i> beside 100,000 files (10,000, 50,000)
  files      N .dproj naming .\\$(Platform)\\$(Config) in one folder
             (5,000, 40,000 = 8 x, 65,000)
  nested     a .dproj of nested elements just below 16 MiB

Every build runs `kolvaxen TREE '*.DCU' -NA` (the dry run) on the same tree
in a child under an address-space limit (--limit-mb, default 600; 0 for
none), held to one processor with --one-processor (so that no worker
thread reserves its stack and arena), output to /dev/null; the report gives
the wall time, the peak resident memory and the exit status (a signal as
-N). Trees go to a temporary directory.

    bench/hostile_options.py --build before=build-base/kolvaxen --build after=build/kolvaxen
"""

import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time


def project(directory, options):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "App.dpr"), "w") as f:
        f.write("program App;\nbegin\nend.\n")
    for name, text in options.items():
        with open(os.path.join(directory, name), "w") as f:
            f.write(text)


def dproj(outputs, platforms=("Win32",), configurations=("Debug", "Release")):
    parts = ['<Project xmlns="http://schemas.microsoft.com/developer/msbuild/2003">\n',
             "<PropertyGroup><MainSource>App.dpr</MainSource></PropertyGroup>\n",
             "<PropertyGroup>\n"]
    parts += ["<DCC_DcuOutput>%s</DCC_DcuOutput>\n" % value for value in outputs]
    parts.append("</PropertyGroup>\n<ItemGroup>\n")
    parts += ['<BuildConfiguration Include="%s"><Key>Cfg_%d</Key></BuildConfiguration>\n'
              % (name, i) for i, name in enumerate(configurations)]
    parts.append("</ItemGroup>\n<ProjectExtensions><BorlandProject><Platforms>\n")
    parts += ['<Platform value="%s">True</Platform>\n' % name for name in platforms]
    parts.append("</Platforms></BorlandProject></ProjectExtensions>\n</Project>\n")
    return "".join(parts)


def meet(root, count):
    app = os.path.join(root, "App")
    platforms = ["P%05d" % i for i in range(count)]
    configurations = ["C%05d" % i for i in range(count)]
    project(app, {"App.dproj": dproj([r"$(Platform)\..\$(Config)\..\$(Platform)"],
                                     platforms, configurations)})
    for name in platforms + configurations:
        os.mkdir(os.path.join(app, name))


def case(root):
    app = os.path.join(root, "App")
    word = "abcdefghijklm"
    spellings = ["".join(c.upper() if bits >> i & 1 else c for i, c in enumerate(word))
                 for bits in range(1 << len(word))]
    project(app, {"App.dproj": dproj([r"$(Platform)\$(Config)\$(Platform)$(Config)"],
                                     spellings, spellings)})
    os.makedirs(os.path.join(app, word, word, word + word))


def values(root, count):
    app = os.path.join(root, "App")
    project(app, {"App.dproj": dproj([r"$(Platform)\d%d" % i for i in range(count)])})
    for i in range(100000):
        open(os.path.join(app, "f%06d.dcu" % i), "w").close()
    for i in range(0, count, max(1, count // 100)):
        os.makedirs(os.path.join(app, "Win32", "d%d" % i))


def files(root, count):
    app = os.path.join(root, "App")
    text = dproj([r".\$(Platform)\$(Config)"])
    project(app, {})
    for i in range(count):
        with open(os.path.join(app, "App%05d.dproj" % i), "w") as f:
            f.write(text)
    os.makedirs(os.path.join(app, "Win32", "Debug"))


def nested(root):
    app = os.path.join(root, "App")
    depth = (16 * 1024 * 1024 - 64) // 7
    project(app, {})
    with open(os.path.join(app, "App.dproj"), "w") as f:
        f.write("<Project>" + "<a>" * depth + "</a>" * depth + "</Project>")


SHAPES = [
    ("meet 2,000", lambda root: meet(root, 2000)),
    ("meet 3,000", lambda root: meet(root, 3000)),
    ("case 8,192", case),
    ("values 10,000", lambda root: values(root, 10000)),
    ("values 50,000", lambda root: values(root, 50000)),
    ("files 5,000", lambda root: files(root, 5000)),
    ("files 40,000", lambda root: files(root, 40000)),
    ("files 65,000", lambda root: files(root, 65000)),
    ("nested 16 MiB", nested),
]


def run(binary, tree, limit_mb, timeout, one_processor):
    def limit():
        if one_processor:
            os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
        if limit_mb:
            size = limit_mb * 1024 * 1024
            resource.setrlimit(resource.RLIMIT_AS, (size, size))

    start = time.monotonic()
    child = subprocess.Popen([binary, tree, "*.DCU", "-NA"], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, preexec_fn=limit)
    deadline = start + timeout
    while True:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            child.kill()
            os.wait4(child.pid, 0)
            return None
        time.sleep(0.01)
    seconds = time.monotonic() - start
    code = os.waitstatus_to_exitcode(status)
    return seconds, usage.ru_maxrss / 1024, code


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", action="append", required=True,
                        help="NAME=PATH of a kolvaxen executable; repeat for each")
    parser.add_argument("--limit-mb", type=int, default=600, help="0: none")
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--only", help="the shapes whose name begins so")
    parser.add_argument("--one-processor", action="store_true",
                        help="each run held to one processor (no worker threads)")
    args = parser.parse_args()
    builds = [item.split("=", 1) for item in args.build]
    print("Dry run with A, %s, %s: seconds, peak MiB, exit status"
          % ("under an address-space limit of %d MB" % args.limit_mb if args.limit_mb
             else "no address-space limit",
             "on one processor" if args.one_processor else "on every processor"))
    print()
    print("| shape | " + " | ".join(name for name, _ in builds) + " |")
    print("|---|" + "---|" * len(builds))
    for shape, make in SHAPES:
        if args.only and not shape.startswith(args.only):
            continue
        root = tempfile.mkdtemp(prefix="hostile-")
        try:
            make(root)
            cells = []
            for _, binary in builds:
                result = run(os.path.abspath(binary), root + "/", args.limit_mb, args.timeout,
                             args.one_processor)
                cells.append("over %d s" % args.timeout if result is None
                             else "%.2f s, %.0f MiB, %d" % result)
            print("| %s | %s |" % (shape, " | ".join(cells)), flush=True)
        finally:
            shutil.rmtree(root)


if __name__ == "__main__":
    sys.exit(main())
