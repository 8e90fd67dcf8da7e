#!/usr/bin/env python3
"""Prints one table of the project's benchmark figures from Google Benchmark JSON files, each
beside its target from bench/targets.txt, with the misses marked.

    python3 bench/summarize.py [--measured] RESULTS_DIR
    python3 bench/summarize.py --record RESULTS_DIR [NOTE]
    python3 bench/summarize.py --docs | --check-docs

--measured leaves out the figures that were not run.

--record keeps the figures of a run in bench/last-run.json, each with the day, the commit and
the machine of its run, and writes the table of docs/benchmarks.md from them. A run of some of
the benchmarks replaces their figures only; the others keep those of their last run. NOTE,
such as "median of 5 repetitions", is kept beside the machine. --docs writes that table again
from bench/last-run.json and bench/targets.txt, for instance after a target changed;
--check-docs only says whether the table in docs/benchmarks.md is the one --docs would write.

RESULTS_DIR holds one NAME.json per benchmark program (written with --benchmark_out=...
--benchmark_out_format=json), and instructions.json from bench/instructions/count.py in the
same shape. A figure whose program or benchmark is missing is shown as "not run". With
repetitions, the median stands for a benchmark.
"""

import datetime
import json
import os
import pathlib
import re
import subprocess
import sys

# The one list of the figures and their targets.
TARGETS = pathlib.Path(__file__).resolve().parent / "targets.txt"
# The figures of the run last recorded, and the page that shows them beside their targets.
LAST_RUN = pathlib.Path(__file__).resolve().parent / "last-run.json"
DOCS = pathlib.Path(__file__).resolve().parent.parent / "docs" / "benchmarks.md"
TABLE_START = "<!-- The table below is written by bench/summarize.py --docs: do not edit it. -->"
TABLE_END = "<!-- End of the table written by bench/summarize.py. -->"


def base_name(name):
    """The benchmark's name without the settings Google Benchmark appends (min_time:2.000,
    iterations:1, repeats:5, ...)."""
    return "/".join(part for part in name.split("/") if ":" not in part)


def load_runs(directory):
    """Maps program name -> {benchmark name -> run}, the median where there are repetitions."""
    programs = {}
    for path in sorted(pathlib.Path(directory).glob("*.json")):
        with open(path, encoding="utf-8") as handle:
            data = json.load(handle)
        runs = {}
        for run in data.get("benchmarks", []):
            name = base_name(run.get("run_name", run["name"]))
            if run.get("run_type") == "aggregate":
                if run.get("aggregate_name") == "median":
                    runs[name] = run
            else:
                runs.setdefault(name, run)
        programs[path.stem] = runs
    return programs


def find(programs, program, predicate):
    """The first run of `program` whose name satisfies `predicate`, or None."""
    for name, run in programs.get(program, {}).items():
        if predicate(name):
            return run
    return None


def named(programs, program, name):
    return find(programs, program, lambda candidate: candidate == name)


def seconds_to_ns(value):
    return value * 1e9


def cpu_ns(run):
    """The run's CPU time per iteration in nanoseconds."""
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[run.get("time_unit", "ns")]
    return run["cpu_time"] * scale


def growth(programs, prefix):
    small = named(programs, "reply_parse_bench", prefix + "/10000")
    large = named(programs, "reply_parse_bench", prefix + "/100000")
    if small is None or large is None:
        return None
    if small.get("error_occurred") or large.get("error_occurred"):
        return Failed("error")
    if cpu_ns(small) <= 0:
        return None
    return cpu_ns(large) / cpu_ns(small)


def lrem_growth(programs):
    """LREM time at 200,000 elements over the time at 100,000: 2 for one pass."""
    small = named(programs, "devserver_bench", "ListRemoveAlternating/100000/real_time")
    large = named(programs, "devserver_bench", "ListRemoveAlternating/200000/real_time")
    if small is None or large is None:
        return None
    if small.get("error_occurred") or large.get("error_occurred"):
        return Failed(small.get("error_message") or large.get("error_message") or "error")
    if small["real_time"] <= 0:
        return None
    return large["real_time"] / small["real_time"]


def devserver_load_rows(programs):
    """The rows of bench/devserver_load_bench.cpp: the development server under load and abuse,
    each a ratio of two runs made side by side."""
    def load(name, key):
        return counter(named(programs, "devserver_load_bench", name + "/real_time"), key)
    return [
        ("Server load of 40,000 colliding / random field names",
         load("CollidingFieldLoad", "colliding_over_random"), "x"),
        ("Server PING with 9,000 idle connections / with none",
         load("PingWithIdleConnections", "idle_over_none"), "x"),
        ("Server pipeline of 10,000 lines, wall per command / with client TCP_QUICKACK",
         load("PipelineBatch", "plain_over_quickack"), "x"),
        ("Server peak memory with 20 never-reading clients / --max-output-total",
         load("NeverReadingClients", "peak_over_bound"), "x"),
    ]


def array_reply_of_one_mebibyte(programs):
    """The ParseArrayResponse run whose reply is the largest that still fits one 1 MiB read."""
    best = None
    for name, run in programs.get("reply_parse_bench", {}).items():
        if name.startswith("BM_ParseArrayResponse/") and run.get("reply_bytes", 0) <= 1048576:
            if best is None or run["reply_bytes"] > best["reply_bytes"]:
                best = run
    return best


class Text:
    """A figure shown as it is."""

    def __init__(self, text):
        self.text = text


class Failed:
    """A benchmark that ran but reported an error instead of figures."""

    def __init__(self, message):
        self.message = message


def counter(run, key, convert=lambda value: value):
    if run is None:
        return None
    if run.get("error_occurred"):
        return Failed(run.get("error_message", "error"))
    if key not in run:
        return None
    return convert(run[key])


def instructions(programs, name, key="instructions_per_op"):
    return counter(named(programs, "instructions", "Instructions/" + name), key)


def ratio(top, bottom):
    if not isinstance(top, float) or not isinstance(bottom, float) or bottom <= 0:
        return None
    return top / bottom


def allocations(programs, names):
    """The heap allocations per call of each named operation, as one text "a / b / c"."""
    values = [instructions(programs, name, "allocations_per_call") for name in names]
    if any(not isinstance(value, float) for value in values):
        return None
    return Text(" / ".join(f"{value:g}" for value in values))


def instruction_rows(programs):
    """The rows of the callgrind counts (bench/instructions)."""
    cpp_queued = instructions(programs, "CppQueued")
    c_queued = instructions(programs, "CQueued")
    cpp_round_trip = instructions(programs, "CppRoundTrip")
    c_round_trip = instructions(programs, "CRoundTrip")
    aggregates = []
    for operation, per, forms in (("ListRange", "per element", ("'+' elements", "bulk elements")),
                                  ("HashGetAll", "per field", ("'+' pairs", "bulk pairs"))):
        for form, suffix in zip(forms, ("Simple", "Bulk")):
            cpp = instructions(programs, f"Cpp{operation}{suffix}")
            c = instructions(programs, f"C{operation}{suffix}")
            aggregates += [
                (f"Instructions: {operation}, {per}, {form}, C++", cpp, ""),
                (f"Instructions: Native{operation}, {per}, {form}, C", c, ""),
                (f"  C / C++ ({form})", ratio(c, cpp), "x"),
            ]
            if operation == "ListRange":
                command = instructions(programs, f"CppCommand{suffix}")
                aggregates += [
                    (f"Instructions: Command per element, {form}, C++",
                     command, ""),
                    (f"  Command / ListRange ({form})", ratio(command, cpp), "x"),
                ]
    return [
        ("Instructions: queued SET, C++ ExecuteCommand", cpp_queued, ""),
        ("Instructions: queued SET, C NativeStringSet", c_queued, ""),
        ("  C / C++", ratio(c_queued, cpp_queued), "x"),
        ("Instructions: queued SET, C, 40-byte key and value",
         instructions(programs, "CQueuedLong"), ""),
        ("Instructions: flush of 1000 lines, C++, per line", instructions(programs, "CppFlush"),
         ""),
        ("Instructions: flush of 1000 lines, C, per line", instructions(programs, "CFlush"), ""),
        ("Instructions: SET round trip, C++, user space", cpp_round_trip, ""),
        ("Instructions: SET round trip, C, user space", c_round_trip, ""),
        ("  C / C++ (round trip)", ratio(c_round_trip, cpp_round_trip), "x"),
    ] + aggregates + [
        ("Instructions: ParseArrayResponse of 1 MiB, per byte",
         instructions(programs, "ParseArray"), ""),
        ("Instructions: HashGetAll pairing of 1 MiB, per byte",
         instructions(programs, "HashPairing"), ""),
        ("Heap allocations per queued SET: C++ / C / C 40-byte",
         allocations(programs, ["CppQueued", "CQueued", "CQueuedLong"]), ""),
        ("Heap allocations per SET round trip: C++ / C",
         allocations(programs, ["CppRoundTrip", "CRoundTrip"]), ""),
        ("Heap allocations per flush of 1000 lines: C++ / C",
         allocations(programs, ["CppFlush", "CFlush"]), ""),
    ]


def size_growth(programs, name):
    """The reading thread's CPU time of `name` at 1,000,000 elements or fields over its time at
    100,000."""
    small = named(programs, "large_reply_bench", name + "/100000")
    large = named(programs, "large_reply_bench", name + "/1000000")
    if small is None or large is None:
        return None
    if small.get("error_occurred") or large.get("error_occurred"):
        return Failed(small.get("error_message") or large.get("error_message") or "error")
    if cpu_ns(small) <= 0:
        return None
    return cpu_ns(large) / cpu_ns(small)


def large_reply_rows(programs):
    """The rows of bench/large_reply_bench.cpp: growth with the reply's size, large values
    against a raw reader in the same run, and the peak memory of large results."""
    get = named(programs, "large_reply_bench", "GetLargeValue/134217728")
    value_peak = named(programs, "large_reply_bench", "PeakMemory/GetValue/200000000")
    list_peak = named(programs, "large_reply_bench", "PeakMemory/ListRange/100000")
    rows = []
    for operation, what in (("ListRange", "elements"), ("HashGetAll", "fields"),
                            ("NativeListRange", "elements"), ("NativeHashGetAll", "fields")):
        rows.append((f"{operation} growth, 100,000 -> 1,000,000 {what}",
                     size_growth(programs, operation), "x"))
    rows.append(("  (raw read growth, 100,000 -> 1,000,000 elements)",
                 size_growth(programs, "RawRead"), "x"))
    for face, key in (("C++", "cpp"), ("C", "c")):
        rows.append((f"GET of 128 MiB, {face} / raw reader, wall time",
                     counter(get, f"{key}_over_raw_wall"), "x"))
        rows.append((f"GET of 128 MiB, {face} / raw reader, CPU time",
                     counter(get, f"{key}_over_raw_cpu"), "x"))
    rows.append(("Peak memory of a GET of 200 MB / the value",
                 counter(value_peak, "peak_over_bytes"), "x"))
    rows.append(("Peak memory of a ListRange of 100,000 x 100 bytes / the reply",
                 counter(list_peak, "peak_over_bytes"), "x"))
    return rows


def rows(programs):
    """(figure, value, unit) for every figure of the table."""
    round_trip = named(programs, "client_core_bench", "SetRoundTrip/ClientVersusRaw")
    unix_round_trip = named(programs, "client_core_bench", "SetRoundTrip/UnixSocketClientVersusRaw")
    native = named(programs, "native_bench", "SetRoundTrip/NativeVersusCpp")
    encode = named(programs, "client_core_bench", "EncodeSetCommandLine")
    flush = named(programs, "client_core_bench", "FlushPipelineBatch/1000")
    queue_and_flush = named(programs, "client_core_bench", "QueueAndFlushPipelineBatch/1000")
    parse = array_reply_of_one_mebibyte(programs)
    pairing = named(programs, "reply_parse_bench", "BM_HashGetAllPairing/100000")
    check = named(programs, "client_core_bench", "CheckBeforeWrite")
    flood_timeout = named(programs, "flood_bench", "CommandTimeoutUnderFlood/50")
    bulk_flood_timeout = named(programs, "flood_bench", "CommandTimeoutUnderBulkFlood/100")
    flood_peak = named(programs, "flood_bench", "FloodWithoutTimeout")
    short = named(programs, "memory_per_client_bench", "MemoryPerClient/OneShortExchange/200")
    filled = named(programs, "memory_per_client_bench", "MemoryPerClient/BufferFilled/200")
    megabytes = lambda value: value / 1e6
    kibibytes = lambda value: value / 1024
    mebibytes = lambda value: value / 1048576
    return [
        ("SET round trip, client / raw socket", counter(round_trip, "client_over_raw"), ""),
        ("SET round trip over a Unix socket, client / raw socket",
         counter(unix_round_trip, "client_over_raw"), ""),
        ("SET round trip, C interface / C++", counter(native, "native_over_cpp"), ""),
        ("Encoding SET key value", counter(encode, "cpu_time", lambda _: cpu_ns(encode)), "ns"),
        ("Heap allocations per round trip", counter(round_trip, "allocs_per_roundtrip"), ""),
        ("Check before each write (a recv that finds nothing)",
         counter(check, "cpu_time", lambda _: cpu_ns(check)), "ns"),
        ("Pipeline flush of 1000 lines, client CPU per command",
         counter(flush, "cpu_per_command", seconds_to_ns), "ns"),
        ("Pipeline queue + flush of 1000 lines, client CPU per command",
         counter(queue_and_flush, "cpu_per_command", seconds_to_ns), "ns"),
        ("ParseArrayResponse, 1 MiB array reply",
         counter(parse, "bytes_per_second", megabytes), "MB/s"),
        ("HashGetAll pairing, 100,000 fields",
         counter(pairing, "bytes_per_second", megabytes), "MB/s"),
        ("ParseArrayResponse growth, 10,000 -> 100,000 elements",
         growth(programs, "BM_ParseArrayResponse"), "x"),
        ("HashGetAll pairing growth, 10,000 -> 100,000 fields",
         growth(programs, "BM_HashGetAllPairing"), "x"),
    ] + large_reply_rows(programs) + [
        ("Memory per client, one short exchange",
         counter(short, "peak_bytes_per_client", kibibytes), "KiB"),
        ("Memory per client, receive buffer filled",
         counter(filled, "peak_bytes_per_client", mebibytes), "MiB"),
        ("  (the reply each client read whole)",
         counter(filled, "reply_bytes", kibibytes), "KiB"),
        ("Server LREM growth, 100,000 -> 200,000 elements", lrem_growth(programs), "x"),
    ] + devserver_load_rows(programs) + [
        ("Flood of \"*1\" headers, 50 ms command time-out: overrun",
         counter(flood_timeout, "overrun_ms"), "ms"),
        ("  worst of 10", counter(flood_timeout, "worst_overrun_ms"), "ms"),
        ("Flood of 64 KiB bulk bodies, 100 ms command time-out: overrun",
         counter(bulk_flood_timeout, "overrun_ms"), "ms"),
        ("  worst of 10 (bulk bodies)", counter(bulk_flood_timeout, "worst_overrun_ms"), "ms"),
        ("Flood without time-out: peak memory growth (512 MiB ceiling)",
         counter(flood_peak, "peak_growth_mib"), "MiB"),
    ] + instruction_rows(programs)


def read_targets(path):
    """[(figure, target)] from the targets file, in its order; target None for "-"."""
    targets = []
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            if not line.strip() or line.startswith("#"):
                continue
            figure, separator, target = line.rstrip("\n").rpartition(" | ")
            if not separator:
                raise ValueError(f"{path}: no ' | ' in {line!r}")
            target = target.strip()
            if target != "-" and re.fullmatch(r"(<=|>=|=) -?[0-9.]+", target) is None:
                raise ValueError(f"{path}: bad target {target!r} for {figure!r}")
            targets.append((figure, None if target == "-" else target))
    return targets


def numbers_of(value):
    """The figures a value holds: one number, the numbers of a text "a / b", or none."""
    if isinstance(value, float) or isinstance(value, int):
        return [float(value)]
    if isinstance(value, Text):
        return [float(part) for part in value.text.split(" / ")]
    return []


def verdict(value, target):
    """"yes" when the value meets the target, "MISS" when it does not, "" when there is no
    target or no figure."""
    numbers = numbers_of(value)
    if target is None or not numbers:
        return ""
    operator, bound = target.split(" ")
    bound = float(bound)
    check = {"<=": lambda x: x <= bound, ">=": lambda x: x >= bound,
             "=": lambda x: x == bound}[operator]
    return "yes" if all(check(number) for number in numbers) else "MISS"


def shown(value, unit):
    if value is None:
        return "not run"
    if isinstance(value, Failed):
        return "failed: " + value.message
    if isinstance(value, Text):
        return value.text
    if abs(value) >= 1000:
        text = f"{value:,.0f}"
    elif abs(value) >= 10:
        text = f"{value:.1f}"
    else:
        text = f"{value:.3f}"
    return f"{text} {unit}".rstrip()


def table_lines(computed, targets, measured_only=False, runs=None):
    """The Markdown table of the figures beside their targets, and the number of misses; with
    `runs` (figure -> the run it comes from), a column that names each figure's run."""
    table = [("Figure", "Value", "Target", "Met") + (("Run",) if runs is not None else ())]
    misses = 0
    for figure, target in targets:
        value, unit = computed[figure]
        if measured_only and value is None:
            continue
        met = verdict(value, target)
        misses += met == "MISS"
        row = (figure, shown(value, unit), target or "", met)
        table.append(row + ((runs.get(figure, ""),) if runs is not None else ()))
    widths = [max(len(row[column]) for row in table) for column in range(len(table[0]))]
    lines = []
    for index, row in enumerate(table):
        lines.append("| " + " | ".join(cell.ljust(width) for cell, width in zip(row, widths)) +
                     " |")
        if index == 0:
            lines.append("|" + "|".join("-" * (width + 2) for width in widths) + "|")
    return lines, misses


def check_listed(computed, targets):
    """An error text when the targets file and the computed rows do not name the same figures."""
    listed = [figure for figure, _ in targets]
    unlisted = [figure for figure in computed if figure not in listed]
    unknown = [figure for figure in listed if figure not in computed]
    if unlisted or unknown or len(set(listed)) != len(listed):
        return (f"{TARGETS} and the summary disagree: not listed {unlisted}, "
                f"not computed {unknown}\n")
    return None


def stored(value):
    """A computed value as JSON: a number, {"text": ...}, {"failed": ...} or null."""
    if isinstance(value, Text):
        return {"text": value.text}
    if isinstance(value, Failed):
        return {"failed": value.message}
    return value


def restored(value):
    if isinstance(value, dict):
        return Text(value["text"]) if "text" in value else Failed(value["failed"])
    return None if value is None else float(value)


def machine():
    """The processor's name and the number of cores, as the run's record says them."""
    model = ""
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as handle:
            for line in handle:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    cores = os.cpu_count() or 0
    return f"{cores} cores ({model})" if model else f"{cores} cores"


def read_last_run():
    """bench/last-run.json: {"runs": {label: machine}, "figures": {figure: {"value", "unit",
    "run"}}}, each figure's run labelled by its day and commit."""
    if not LAST_RUN.exists():
        return {"runs": {}, "figures": {}}
    with open(LAST_RUN, encoding="utf-8") as handle:
        return json.load(handle)


def record(directory, note=""):
    """Keeps the figures measured in `directory` in bench/last-run.json, in place of their
    earlier ones; `note` says how they were measured."""
    programs = load_runs(directory)
    measured = [(figure, value, unit) for figure, value, unit in rows(programs)
                if value is not None]
    if not measured:
        sys.stderr.write(f"{directory} holds no figures; bench/last-run.json is left as it was\n")
        return 1
    commit = subprocess.run(["git", "-C", str(TARGETS.parent), "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True, check=False).stdout.strip()
    label = f"{datetime.date.today().isoformat()} {commit or 'unknown'}"
    last = read_last_run()
    for figure, value, unit in measured:
        last["figures"][figure] = {"value": stored(value), "unit": unit, "run": label}
    last["runs"][label] = machine() + (f", {note}" if note else "")
    # Only the runs that some figure still comes from.
    used = {entry["run"] for entry in last["figures"].values()}
    last["runs"] = {run: text for run, text in sorted(last["runs"].items()) if run in used}
    with open(LAST_RUN, "w", encoding="utf-8") as handle:
        json.dump(last, handle, indent=1, ensure_ascii=False)
        handle.write("\n")
    return 0


def docs_block():
    """The lines between the markers of docs/benchmarks.md, from the last run of each figure and
    the targets."""
    last = read_last_run()
    targets = read_targets(TARGETS)
    computed = {figure: (None, "") for figure, _ in targets}
    runs = {}
    for figure, entry in last["figures"].items():
        if figure in computed:
            computed[figure] = (restored(entry["value"]), entry["unit"])
            runs[figure] = entry["run"]
    lines, misses = table_lines(computed, targets, runs=runs)
    shown_runs = sorted(set(runs.values()))
    head = [f"{misses} figure(s) miss their target. Each figure comes from the last run of its "
            "benchmark (bench/last-run.json), named by its day and commit:", ""]
    head += [f"- {run}: {last['runs'].get(run, 'machine not recorded')}" for run in shown_runs]
    return [TABLE_START, ""] + head + [""] + lines + ["", TABLE_END]


def docs(check_only):
    """Writes the table into docs/benchmarks.md, or with `check_only` says whether it is there."""
    text = DOCS.read_text(encoding="utf-8")
    start, end = text.find(TABLE_START), text.find(TABLE_END)
    if start < 0 or end < start:
        sys.stderr.write(f"{DOCS} lacks the markers of the table\n")
        return 1
    page = text[:start] + "\n".join(docs_block()) + text[end + len(TABLE_END):]
    if check_only:
        if page != text:
            sys.stderr.write(f"{DOCS}: the table is not the one bench/targets.txt and "
                             f"bench/last-run.json give; run python3 bench/summarize.py --docs\n")
            return 1
        return 0
    DOCS.write_text(page, encoding="utf-8")
    return 0


def main(argv):
    arguments = argv[1:]
    if arguments in (["--docs"], ["--check-docs"]):
        return docs(arguments == ["--check-docs"])
    if len(arguments) in (2, 3) and arguments[0] == "--record":
        return record(*arguments[1:]) or docs(False)
    measured_only = bool(arguments) and arguments[0] == "--measured"
    if measured_only:
        arguments = arguments[1:]
    if len(arguments) != 1 or arguments[0].startswith("--"):
        sys.stderr.write(__doc__)
        return 2
    programs = load_runs(arguments[0])
    computed = {figure: (value, unit) for figure, value, unit in rows(programs)}
    targets = read_targets(TARGETS)
    disagreement = check_listed(computed, targets)
    if disagreement:
        sys.stderr.write(disagreement)
        return 1
    lines, misses = table_lines(computed, targets, measured_only)
    print("\n".join(lines))
    if misses:
        print(f"\n{misses} figure(s) miss their target (marked MISS).")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
