#!/usr/bin/env python3
"""Instructions and heap allocations per operation, counted by callgrind.

    python3 bench/instructions/count.py BUILD_DIR RESULTS_DIR

Each operation runs N and then 2N times in a driver under `valgrind --tool=callgrind
--collect-atstart=no`; the driver turns collection on only around its measured loop, so the
difference of the two counts divided by the difference of the operations is the cost of one
operation, without start-up, warm-up or the requests themselves. Instruction counts are the
same for the same binary and input whatever else the machine is doing, which wall-clock
figures are not. Client-side counts cover user space only (callgrind does not see the kernel).

Heap allocations are counted per call of the operation (one flush, one parse), by a counting
malloc in the drivers. The drivers talk to instruction_sink, which answers each batch of lines in one write, so the
reads are the same in every run. Prints a table and writes RESULTS_DIR/instructions.json in the
shape of a Google Benchmark result, for bench/summarize.py.
"""

import concurrent.futures
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

# Elements of the LRANGE and HGETALL replies of the sink, and what an aggregate operation is.
AGGREGATE = 10000
# Elements of the array that Command reads as a tree.
COMMAND_ELEMENTS = 1000

# (name, driver, operation, sink arguments (None: no sink), N, what one operation is, the
# driver's arguments after the count)
OPERATIONS = [
    ("CppQueued", "cpp", "queued", ["2000"], 1000, "queued C++ ExecuteCommand SET key value", []),
    ("CQueued", "c", "queued", ["2000"], 1000, "queued NativeStringSet key value", []),
    ("CQueuedLong", "c", "queued-long", ["2000"], 1000,
     "queued NativeStringSet, 40-byte key and value", []),
    ("CppFlush", "cpp", "flush", ["1000"], 10, "C++ flush of 1000 lines, per line", []),
    ("CFlush", "c", "flush", ["1000"], 10, "C flush of 1000 lines, per line", []),
    ("CppRoundTrip", "cpp", "roundtrip", ["1"], 200, "C++ StringSet round trip, user space", []),
    ("CRoundTrip", "c", "roundtrip", ["1"], 200, "C NativeStringSet round trip, user space", []),
    ("ParseArray", "cpp", "parse", None, 1, "ParseArrayResponse of 1 MiB, per byte", []),
    ("HashPairing", "cpp", "pairing", None, 1, "HashGetAll pairing of 1 MiB, per byte", []),
] + [
    (f"{face}{operation}{form.capitalize()}", driver, operation.lower(),
     ["1", str(AGGREGATE), form], 3,
     f"{prefix}{operation} of {AGGREGATE:,} {what} ({form}), per {what[:-1]}", [str(AGGREGATE)])
    for operation, what in (("ListRange", "elements"), ("HashGetAll", "fields"))
    for form in ("simple", "bulk")
    for face, driver, prefix in (("Cpp", "cpp", ""), ("C", "c", "Native"))
] + [
    (f"CppCommand{form.capitalize()}", "cpp", "command", ["1", str(COMMAND_ELEMENTS), form], 3,
     f"Command of an array of {COMMAND_ELEMENTS:,} elements ({form}), per element",
     [str(COMMAND_ELEMENTS)])
    for form in ("simple", "bulk")
]



class Sink:
    """An instruction_sink process for the length of a with-block."""

    def __init__(self, executable, arguments):
        self.process = subprocess.Popen([executable] + arguments, stdout=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline().strip()
        if not line.isdigit():
            self.process.kill()
            self.process.wait()
            raise RuntimeError("instruction_sink did not report a port")
        self.port = line

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


def counted(valgrind, command, out_file):
    """Runs command under callgrind; returns (instructions, calls, operations, allocations)."""
    result = subprocess.run([valgrind, "--tool=callgrind", "--collect-atstart=no",
                             f"--callgrind-out-file={out_file}"] + command,
                            stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=600)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed:\n{result.stdout}{result.stderr}")
    values = dict(line.split() for line in result.stdout.splitlines() if line.strip())
    text = pathlib.Path(out_file).read_text(encoding="utf-8")
    totals = re.search(r"^totals:\s+(\d+)", text, re.MULTILINE)
    if totals is None:
        raise RuntimeError(f"no totals in {out_file}")
    return (int(totals.group(1)), int(values["calls"]), int(values["operations"]),
            int(values["allocations"]))


def measure(build, results, valgrind, row):
    name, driver, operation, sink_arguments, count, _, arguments = row
    executable = str(build / "bench" / "instructions" / f"instruction_driver_{driver}")
    runs = []
    for times in (count, 2 * count):
        out_file = results / f"callgrind.{name}.{times}.out"
        if sink_arguments is None:
            runs.append(counted(valgrind, [executable, operation, str(times)], out_file))
        else:
            sink = str(build / "bench" / "instructions" / "instruction_sink")
            with Sink(sink, sink_arguments) as server:
                runs.append(counted(valgrind, [executable, operation, server.port, str(times)]
                                    + arguments, out_file))
    (i1, c1, o1, a1), (i2, c2, o2, a2) = runs
    return {"instructions": (i2 - i1) / (o2 - o1), "allocations": (a2 - a1) / (c2 - c1)}


def shown(value):
    return f"{value:,.0f}" if value >= 100 else f"{value:.2f}"


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    build = pathlib.Path(argv[1]).resolve()
    results = pathlib.Path(argv[2]).resolve()
    results.mkdir(parents=True, exist_ok=True)
    valgrind = shutil.which("valgrind")
    if valgrind is None:
        print("valgrind not found: no instruction counts")
        return 1
    workers = max(1, min(len(OPERATIONS), (os.cpu_count() or 2) // 2))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        figures = list(pool.map(lambda row: measure(build, results, valgrind, row), OPERATIONS))

    table = [("Operation", "Instructions", "Allocations per call")]
    benchmarks = []
    for row, figure in zip(OPERATIONS, figures):
        name, _, _, _, _, what, _ = row
        table.append((what, shown(figure["instructions"]), f"{figure['allocations']:.3f}"))
        benchmarks.append({"name": f"Instructions/{name}", "run_name": f"Instructions/{name}",
                           "run_type": "iteration", "iterations": 1,
                           "instructions_per_op": figure["instructions"],
                           "allocations_per_call": figure["allocations"]})
    widths = [max(len(row[column]) for row in table) for column in range(3)]
    for index, row in enumerate(table):
        print("| " + " | ".join(cell.ljust(width) for cell, width in zip(row, widths)) + " |")
        if index == 0:
            print("|" + "|".join("-" * (width + 2) for width in widths) + "|")
    with open(results / "instructions.json", "w", encoding="utf-8") as handle:
        json.dump({"context": {"tool": "callgrind"}, "benchmarks": benchmarks}, handle, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
