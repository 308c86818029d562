#!/usr/bin/env python3
"""Commands run and timed under a limit on open files, by a small process of
their own that holds the limit, soft and hard, as `ulimit -n` sets it.

Python starts a command with a preexec_fn (which could set the limit in the
child) by fork rather than vfork, and that costs this machine 6 to 16 ms a
command, the more the larger the benchmark's process; prlimit, one program
more, costs about 2. Here the limit is set once, in this process, which
starts each command by vfork as the benchmark does the others and times it
the same way, so that a row at the limit and one without it differ in the
limit alone.

One request a line on standard input, as JSON: {"argv": [...], "output":
path or null}; one answer a line on standard output: {"elapsed": seconds,
"returncode": n, "stderr": text}.
"""

import json
import os
import resource
import subprocess
import sys
import time


class LimitedRuns:
    """The benchmark's side: starts the process on first use; the process
    ends when the benchmark does, at the end of its standard input."""

    def __init__(self, limit):
        self.limit = limit
        self.process = None

    def run(self, argv, output=None):
        """Runs argv under the limit; (elapsed seconds, exit status, standard
        error as bytes)."""
        if self.process is None:
            self.process = subprocess.Popen(
                [sys.executable, os.path.abspath(__file__), str(self.limit)],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.process.stdin.write(json.dumps({"argv": list(argv), "output": output}) + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        if not answer:
            sys.exit("benchmark aborted: the process running commands at %d descriptors ended"
                     % self.limit)
        answer = json.loads(answer)
        return answer["elapsed"], answer["returncode"], answer["stderr"].encode()


def timed_run(argv, output=None):
    """How the benchmark starts and times every command, here and in its own
    process: standard input from /dev/null, standard output to `output` (or
    /dev/null), standard error kept. (elapsed seconds, exit status, standard
    error as bytes)."""
    out = open(output, "wb") if output else subprocess.DEVNULL
    try:
        started = time.perf_counter()
        result = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - started
    finally:
        if output:
            out.close()
    return elapsed, result.returncode, result.stderr


def serve(limit):
    resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
    for line in sys.stdin:
        request = json.loads(line)
        elapsed, returncode, stderr = timed_run(request["argv"], request["output"])
        print(json.dumps({"elapsed": elapsed, "returncode": returncode,
                          "stderr": stderr.decode(errors="replace")}), flush=True)


if __name__ == "__main__":
    serve(int(sys.argv[1]))
