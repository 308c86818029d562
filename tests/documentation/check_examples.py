#!/usr/bin/env python3
"""Runs the example sessions of README.md or of the manual page (rendered)
on a fresh copy of the example tree and compares what the tool writes with
what the document shows, line by line.

An example session is a code block (in README.md a block indented by four
blanks, in the rendered manual page a block indented further than its text)
whose first line is a command of the tool, `$ kolvaxen` and its arguments.
Every later line beginning with `$ ` is the next command (a command of the
tool too, or the example fails: nothing else is run); the lines between are
what the command before wrote, as a terminal shows it:

- an answer typed after the question `(J/N)` or after `RETURN-Taste` is fed
  to standard input, and shown with its line end, as a terminal echoes it;
- a line `...` stands for one line or more that the document leaves out;
- a last line left open by the tool is shown as a line, since the next
  command or the end of the block follows it.

Each session runs in a temporary directory holding a fresh copy of
example/Work as `Work`, which is also HOME (so `~/Work` is that copy), with
the commands run by `sh -c` in order and `kolvaxen` the built tool.
Standard output is a pipe, so names are written as they are and no progress
line appears; anything on standard error fails the example.

  check_examples.py --tool BUILD/kolvaxen --source DIR readme
  check_examples.py --tool BUILD/kolvaxen --source DIR manual-page
  check_examples.py --tool BUILD/kolvaxen --source DIR --renderer mandoc manual-page

Exit status 0 when every example matches, 1 when one does not, 77 (skipped)
when the manual page cannot be rendered for want of groff and mandoc.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
PROMPTS = ("(J/N)", "RETURN-Taste")
ELISION = "..."


class Command:
    def __init__(self, text, line):
        self.text = text
        self.line = line  # in the document, counted from 1
        self.expected = []  # what the document shows it wrote
        self.lines = []  # the document's line of each of those


def indentation(line):
    return len(line) - len(line.lstrip(" "))


def is_tool_command(text):
    return text == "$ kolvaxen" or text.startswith("$ kolvaxen ")


def sessions_in(lines):
    """The example sessions among `lines`: blocks whose first line, indented
    further than the text before it, is `$ kolvaxen …`; each runs on to the
    first line that is indented less."""
    sessions = []
    index = 0
    text_indent = 0  # of the last line that is not empty
    while index < len(lines):
        line = lines[index]
        stripped = line.lstrip(" ")
        indent = indentation(line)
        if not (indent > text_indent and is_tool_command(stripped)):
            if stripped:
                text_indent = indent
            index += 1
            continue
        block = []
        while index < len(lines) and (not lines[index].strip() or indentation(lines[index]) >= indent):
            block.append((index + 1, lines[index][indent:]))
            index += 1
        while block and not block[-1][1].strip():
            block.pop()
        session = []
        for number, text in block:
            if text.startswith("$ "):
                session.append(Command(text[2:], number))
            else:
                session[-1].expected.append(text)
                session[-1].lines.append(number)
        sessions.append(session)
    return sessions


def typed_answers(expected):
    """What the document shows typed after each prompt, in order."""
    answers = []
    for line in expected:
        for prompt in PROMPTS:
            at = line.rfind(prompt)
            if at >= 0:
                rest = line[at + len(prompt):]
                answers.append(rest[1:] if rest.startswith(" ") else rest)
    return answers


def screen(output, answers):
    """The tool's output as a terminal shows it with the answers typed: each
    answer and its line end right after the prompt it answers."""
    pattern = re.compile("|".join(re.escape(prompt + " ") for prompt in PROMPTS))
    shown, start = [], 0
    for number, match in enumerate(pattern.finditer(output)):
        shown.append(output[start:match.end()])
        if number < len(answers):
            shown.append(answers[number] + "\n")
        start = match.end()
    shown.append(output[start:])
    text = "".join(shown)
    if text.endswith("\n"):
        text = text[:-1]
    return text.split("\n") if text else []


def differences(expected, actual, same):
    """None when `actual` is what `expected` shows (with its elision), else
    the first difference: the index of the document's line it concerns (the
    length of `expected` when the document ends first) and what differs."""
    if ELISION in expected:
        at = expected.index(ELISION)
        head, tail = expected[:at], expected[at + 1:]
        if len(actual) < len(head) + len(tail) + 1:
            return at, ("the document shows %d output lines and leaves out at least one more, "
                        "the tool wrote %d lines" % (len(head) + len(tail), len(actual)))
        found = differences(head, actual[:len(head)], same)
        if found:
            return found
        found = differences(tail, actual[len(actual) - len(tail):], same)
        if found:
            return at + 1 + found[0], found[1]
        return None
    for index, (shown, written) in enumerate(zip(expected, actual)):
        if not same(shown, written):
            return index, "the document shows %r, the tool wrote %r" % (shown, written)
    if len(expected) < len(actual):
        return len(expected), "the tool wrote more: %r next" % actual[len(expected)]
    if len(expected) > len(actual):
        return len(actual), "the tool wrote no more, the document shows %r" % expected[len(actual)]
    return None


def run_session(session, document, tool, example, same):
    """The failures of one session, each a message naming the document's line
    and the example's command."""
    failures = []
    with tempfile.TemporaryDirectory(prefix="kolvaxen-doc-") as home:
        shutil.copytree(example, os.path.join(home, "Work"), symlinks=True)
        bin_dir = os.path.join(home, ".bin")
        os.mkdir(bin_dir)
        os.symlink(os.path.abspath(tool), os.path.join(bin_dir, "kolvaxen"))
        environment = {"PATH": bin_dir + os.pathsep + "/usr/bin:/bin", "HOME": home,
                       "LC_ALL": "C.UTF-8"}
        for command in session:
            if not is_tool_command("$ " + command.text):
                failures.append("%s, line %d: the example runs `$ %s`; an example runs only "
                                "kolvaxen" % (document, command.line, command.text))
                break
            expected = command.expected
            answers = typed_answers(expected)
            result = subprocess.run(["sh", "-c", command.text], cwd=home, env=environment,
                                    input="".join(answer + "\n" for answer in answers).encode(),
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            output = result.stdout.decode("utf-8", "replace")
            actual = screen(output, answers)
            found = differences(expected, actual, same)
            if result.stderr:
                found = 0, "the tool wrote to standard error: %r" % result.stderr.decode(
                    "utf-8", "replace")
            if found:
                index, problem = found
                line = command.lines[index] if index < len(expected) else (
                    command.lines[-1] + 1 if expected else command.line + 1)
                failures.append(
                    "%s, line %d: output of the example `$ %s` (line %d, exit status %d): %s\n"
                    "  the tool wrote:\n%s" % (
                        document, line, command.text, command.line, result.returncode, problem,
                        "".join("    | %s\n" % text for text in actual)))
    return failures


def readme_lines(source):
    with open(os.path.join(source, "README.md"), encoding="utf-8") as readme:
        return readme.read().split("\n")


RENDERERS = {
    "groff": ["groff", "-Tutf8", "-man", "-rLL=78n", "-P-c"],
    "mandoc": ["mandoc", "-Tutf8", "-Owidth=78"],
}


def manual_page_lines(source, chosen):
    """The manual page as a reader sees it on a terminal, with its renderer's
    name (the chosen one, else groff, else mandoc); None when there is none."""
    page = os.path.join(source, "doc", "kolvaxen.1")
    found = [name for name in ([chosen] if chosen else RENDERERS) if shutil.which(name)]
    if not found:
        return None, None
    renderer = found[0]
    argv = RENDERERS[renderer] + [page]
    text = subprocess.run(argv, check=True, stdout=subprocess.PIPE).stdout.decode("utf-8")
    # Overstriking for bold and underline, and the minus sign a renderer may
    # draw for the page's literal minus.
    text = re.sub(".\b", "", text).replace("\u2212", "-")
    return text.split("\n"), renderer


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--renderer", choices=sorted(RENDERERS),
                        help="for the manual page (default: groff, else mandoc)")
    parser.add_argument("document", choices=("readme", "manual-page"))
    args = parser.parse_args()

    if args.document == "readme":
        lines, name, same = readme_lines(args.source), "README.md", str.__eq__
    else:
        lines, renderer = manual_page_lines(args.source, args.renderer)
        if lines is None:
            print("skipped: %s installed to render the manual page" % (
                "%s is not" % args.renderer if args.renderer else "neither groff nor mandoc is"))
            return SKIPPED
        # A renderer drops the blanks that end a line.
        name, same = "doc/kolvaxen.1 as rendered by %s" % renderer, (
            lambda shown, written: shown.rstrip() == written.rstrip())
    sessions = sessions_in(lines)
    if not sessions:
        print("%s: no example session found (a block beginning with `$ kolvaxen`)" % name)
        return 1
    example = os.path.join(args.source, "example", "Work")
    failures = []
    for session in sessions:
        failures += run_session(session, name, args.tool, example, same)
    commands = sum(len(session) for session in sessions)
    for failure in failures:
        print(failure)
    print("%s: %d example sessions, %d commands, %d failing" % (name, len(sessions), commands,
                                                               len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
