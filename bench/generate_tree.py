#!/usr/bin/env python3
"""Generates a synthetic Delphi work tree for the benchmark.

The tree is deterministic for a given seed and scale:

    ROOT/Group-NNN/<Project>/        a project directory: 20-60 files
    ROOT/Group-NNN/<Project>/Lib/    sources only, no project file

With --large-every K, every K-th project directory holds --large-files files
instead (default 600): an output directory of several hundred compiled units.

A project directory holds one to three project files (.dpr) with their
.res/.cfg/.dof files, units (.pas, most with a .dfm form), compiled units
(.dcu), editor backups (.~pas, .~dfm, .~dpr), desktop files (.dsk) and
executables. Extensions come in upper and lower case. Every executable stands
beside a project file of the same base name (some projects have none), and
files matching '*.~*', '*.dcu', '*.dsk' or '*.exe' stand only in project
directories: GNU find deleting those patterns anywhere in the tree deletes
exactly what the cleaning deletes. No name begins with "."; the files are
empty (the benchmark copies the tree with hard links, so contents never
matter).

Prints a JSON summary on standard output: directories, files, and how many
files the cleaning deletes.
"""

import argparse
import json
import os
import random

PROJECTS_PER_SCALE = 2000
PROJECTS_PER_GROUP = 50

WORDS = ["Main", "Form", "Data", "Module", "Report", "Print", "Setup", "Config", "Customer",
         "Order", "Invoice", "Stock", "Article", "Export", "Import", "Login", "About", "Utils",
         "Tools", "Grid", "Query", "Sql", "Helper", "Dialog", "Splash", "Options", "Calc",
         "Ledger", "Archive", "Sync", "Net", "Mail", "Chart", "Wizard", "Editor", "Viewer"]


def cased(rng, extension):
    """An extension in lower case mostly, in upper case sometimes."""
    return extension.upper() if rng.random() < 0.3 else extension


def word_name(rng, words=2):
    return "".join(rng.choice(WORDS) for _ in range(words))


def project_files(rng, index, large_files=0):
    """The file names of one project directory and how many of them match.

    A large project (large_files > 0) keeps its units beside its project
    file, as older Delphi projects do: large_files files in one directory,
    most of them units with their compiled units."""
    target = rng.randint(20, 60)
    if large_files:
        target = large_files
    names = {}  # lower-cased name -> name, so no two names differ in case only
    matching = 0

    def add(name, matches):
        nonlocal matching
        if name.lower() in names:
            return False
        names[name.lower()] = name
        matching += matches
        return True

    for p in range(rng.choice([1, 1, 1, 2, 3])):
        base = "Proj%05d" % index if p == 0 else "%sTool%d" % (word_name(rng, 1), p)
        add(base + ".dpr", 0)
        add(base + cased(rng, ".res"), 0)
        for extension in (".cfg", ".dof"):
            if rng.random() < 0.7:
                add(base + extension, 0)
        if rng.random() < 0.7:
            add(base + cased(rng, ".dsk"), 1)
        if rng.random() < 0.2:
            add(base + ".~dpr", 1)
        if rng.random() < 0.6:
            # Sometimes in another case than the project file.
            exe_base = base.upper() if rng.random() < 0.2 else base
            add(exe_base + cased(rng, ".exe"), 1)

    unit = 0
    while len(names) < target:
        unit += 1
        base = "u%s%d" % (word_name(rng), unit)
        has_form = rng.random() < 0.6
        candidates = [(base + ".pas", 0)]
        if has_form:
            candidates.append((base + ".dfm", 0))
        if rng.random() < 0.9:
            candidates.append((base + cased(rng, ".dcu"), 1))
        if rng.random() < 0.3:
            candidates.append((base + ".~pas", 1))
        if has_form and rng.random() < 0.2:
            candidates.append((base + ".~dfm", 1))
        for name, matches in candidates:
            if len(names) >= target:
                break
            add(name, matches)
    return sorted(names.values()), matching


def lib_files(rng):
    names = set()
    for _ in range(rng.randint(5, 15)):
        extension = rng.choice([".pas", ".pas", ".inc", ".dfm", ".txt"])
        names.add("%s%s" % (word_name(rng, 3), extension))
    return sorted(names)


def touch(directory, names):
    for name in names:
        os.close(os.open(os.path.join(directory, name), os.O_CREAT | os.O_WRONLY | os.O_EXCL, 0o644))


def generate(root, scale=1, seed=1, projects=None, large_every=0, large_files=0):
    """Writes the tree: PROJECTS_PER_SCALE * scale projects, or `projects`;
    with large_every > 0 every large_every-th project (the first included)
    holds large_files files."""
    rng = random.Random(seed)
    if projects is None:
        projects = PROJECTS_PER_SCALE * scale
    os.makedirs(root)
    summary = {"projects": projects, "directories": 1, "files": 0, "matching": 0}
    for index in range(projects):
        group = os.path.join(root, "Group-%03d" % (index // PROJECTS_PER_GROUP))
        if index % PROJECTS_PER_GROUP == 0:
            os.mkdir(group)
            touch(group, ["ReadMe.txt"])
            summary["directories"] += 1
            summary["files"] += 1
        project = os.path.join(group, "%s%05d" % (word_name(rng, 1), index))
        lib = os.path.join(project, "Lib")
        os.mkdir(project)
        os.mkdir(lib)
        large = large_every > 0 and index % large_every == 0
        names, matching = project_files(rng, index, large_files if large else 0)
        touch(project, names)
        sources = lib_files(rng)
        touch(lib, sources)
        summary["directories"] += 2
        summary["files"] += len(names) + len(sources)
        summary["matching"] += matching
    return summary


def generate_large_directory(root, files):
    """Writes one project directory ROOT/Big of `files` files: half of them
    project files P<n>.dpr, the other half the executables P<n>.exe beside
    them (every fourth in capitals, P<n>.EXE), so that cleaning '*.EXE'
    asks the executable guard for each executable's project file in a
    directory of that size."""
    big = os.path.join(root, "Big")
    os.makedirs(big)
    names = []
    for index in range(files // 2):
        names.append("P%06d.dpr" % index)
        names.append("P%06d.%s" % (index, "EXE" if index % 4 == 0 else "exe"))
    touch(big, names)
    return {"projects": files // 2, "directories": 2, "files": len(names),
            "matching": files // 2}


LIBRARIES_PER_SCALE = 100

# A description naming `units`, `executables` and `packages` (DCC_BplOutput
# and DCC_DcpOutput) for Win32 in Release, as the cleaning with letter A
# reads it.
DESCRIPTION = (
    "\ufeff<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\r\n"
    "  <PropertyGroup Condition=\"'$(Base)'!=''\">\r\n"
    "    <DCC_DcuOutput>{units}</DCC_DcuOutput>\r\n"
    "    <DCC_ExeOutput>{executables}</DCC_ExeOutput>\r\n"
    "    <DCC_BplOutput>{packages}</DCC_BplOutput>\r\n"
    "    <DCC_DcpOutput>{packages}</DCC_DcpOutput>\r\n"
    "  </PropertyGroup>\r\n"
    "  <ItemGroup><BuildConfiguration Include=\"Base\"/>"
    "<BuildConfiguration Include=\"Release\"/></ItemGroup>\r\n"
    "  <ProjectExtensions><BorlandProject><Platforms>"
    "<Platform value=\"Win32\">True</Platform></Platforms></BorlandProject></ProjectExtensions>\r\n"
    "</Project>\r\n")


def write(directory, name, text):
    with open(os.path.join(directory, name), "x", encoding="utf-8", newline="") as file:
        file.write(text)


def generate_libraries(root, scale=1, seed=1, above=True, libraries=None):
    """Writes a tree of libraries for letter A, LIBRARIES_PER_SCALE * scale
    of them (or `libraries`), each

        Library-NNN/Source/                 units, no project file
        Library-NNN/Packages/D11/           two packages (.dpk, .dproj), backups
        Library-NNN/Packages/D11/__history/ more backups
        Library-NNN/Demos/<Demo>/           a program (.dpr, .dproj), units, backups

    With `above`, the packages and the program build into shared folders two
    levels up, as libraries do: units into Lib/D11/Win32/Release, packages and
    the executable into Bin. Without it, each project builds below itself,
    into Win32/Release. The same files either way, and the same deletions:
    every file matching '*.~*', '*.dcu', '*.dsk' or '*.exe' stands where the
    cleaning with A reaches it, so find deleting those patterns anywhere
    deletes exactly what the cleaning deletes."""
    rng = random.Random(seed)
    if libraries is None:
        libraries = LIBRARIES_PER_SCALE * scale
    os.makedirs(root)
    summary = {"projects": libraries * 3, "directories": 1, "files": 0, "matching": 0}

    made = set()

    def mkdirs(path):
        missing = []
        while path not in made and not os.path.isdir(path):
            missing.append(path)
            path = os.path.dirname(path)
        for created in reversed(missing):
            os.mkdir(created)
            made.add(created)
            summary["directories"] += 1
        return missing[0] if missing else path

    def files(path, names, matching):
        mkdirs(path)
        touch(path, names)
        summary["files"] += len(names)
        summary["matching"] += matching

    for index in range(libraries):
        library = os.path.join(root, "Library-%03d" % index)
        name = "%s%03d" % (word_name(rng, 1), index)
        units = sorted({"%s%s" % (word_name(rng, 2), name) for _ in range(rng.randint(10, 30))})
        demo = "Demo%s" % name
        demo_units = sorted({"u%s" % word_name(rng, 2) for _ in range(rng.randint(3, 8))})
        packages = [name + "Core", name + "Design"]
        files(os.path.join(library, "Source"), [u + ".pas" for u in units], 0)

        project_directory = os.path.join(library, "Packages", "D11")
        history = os.path.join(project_directory, "__history")
        demo_directory = os.path.join(library, "Demos", demo)
        if above:
            unit_output = os.path.join(library, "Lib", "D11", "Win32", "Release")
            package_output = demo_output = os.path.join(library, "Bin")
            package_values = ("..\\..\\Lib\\D11\\$(Platform)\\$(Config)", "..\\..\\Bin")
            demo_values = package_values
        else:
            unit_output = package_output = os.path.join(project_directory, "Win32", "Release")
            demo_output = os.path.join(demo_directory, "Win32", "Release")
            package_values = (".\\$(Platform)\\$(Config)",) * 2
            demo_values = package_values
        demo_unit_output = unit_output if above else demo_output

        files(project_directory, [p + ".dpk" for p in packages] + [p + ".res" for p in packages]
              + [p + ".~dpk" for p in packages], len(packages))
        for package in packages:
            write(project_directory, package + ".dproj", DESCRIPTION.format(
                units=package_values[0], executables=package_values[1], packages=package_values[1]))
            summary["files"] += 1
        backups = ["%s.pas.~%d~" % (u, n) for u in units[:rng.randint(3, 8)] for n in (1, 2)]
        files(history, backups, len(backups))
        files(unit_output, [u + cased(rng, ".dcu") for u in units]
              + [p + ".dcp" for p in packages], len(units))
        files(package_output, [p + ".bpl" for p in packages], 0)

        files(demo_directory, [demo + ".dpr", demo + ".res", demo + cased(rng, ".dsk")]
              + [u + ".pas" for u in demo_units] + [u + ".~pas" for u in demo_units[:2]],
              1 + min(2, len(demo_units)))
        write(demo_directory, demo + ".dproj", DESCRIPTION.format(
            units=demo_values[0], executables=demo_values[1], packages=""))
        summary["files"] += 1
        files(demo_unit_output, [u + demo + ".dcu" for u in demo_units], len(demo_units))
        files(demo_output, [demo + cased(rng, ".exe")], 1)
    return summary


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", help="directory to create (must not exist)")
    parser.add_argument("--scale", type=int, default=1,
                        help="%d projects per unit (default 1)" % PROJECTS_PER_SCALE)
    parser.add_argument("--projects", type=int,
                        help="this many projects instead (overrides --scale)")
    parser.add_argument("--large-every", type=int, default=0, metavar="K",
                        help="every K-th project is a large one (default 0: none)")
    parser.add_argument("--large-files", type=int, default=600, metavar="N",
                        help="files in a large project's directory (default 600)")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    print(json.dumps(generate(args.root, args.scale, args.seed, args.projects,
                              args.large_every, args.large_files)))


if __name__ == "__main__":
    main()
