#!/usr/bin/env python3
"""The benchmark table: Google Benchmark's JSON in, one row per comparison out.

  bench_table.py OUT_DIR ASI JSON...   merges the JSON into OUT_DIR/results.json, writes
                                       OUT_DIR/ratios.csv and prints the table
  bench_table.py --check CSV           exit 1 unless every row is there with numbers
  bench_table.py --markdown CSV        the table as Markdown (for the README)

A row's plug-in and reference values are the library's medians over the repetitions; the
ratio's minimum and maximum pair the two cases' repetitions by their index (the cases run
interleaved, so each pair ran close together in time).
"""
import csv
import json
import re
import struct
import sys

# id, what is measured, plug-in case, reference case, unit (or None: a count the plug-in
# makes, with no reference)
ENABLE_ROWS = []
for kind, label in (("one_instruction", "single-instruction"), ("two_instructions", "multi-instruction")):
    for condition, what in (("0_busy", "0 busy threads"), ("20_busy", "20 busy threads"),
                            ("100_busy", "100 busy threads"), ("100_sleeping", "100 sleeping threads")):
        ENABLE_ROWS.append((f"enable_{kind}_{condition}",
                            f"create + enable, {label} prologue, {what} / no other thread",
                            f"enable_{kind}_{condition}/plugin", f"enable_{kind}/reference", "ms"))

ROWS = [
    ("hooked_call", "hooked call (relay, detour, trampoline) / direct call", "hooked_call/plugin",
     "hooked_call/reference", "ns"),
    *ENABLE_ROWS,
    ("steady_frame", "steady frame: update detour / bare Update + minimap_freshload look-up",
     "steady_frame/plugin", "steady_frame/reference", "us"),
    ("due_quest_frame", "frame with a due quest text (64 live points, 128 records) / records formatted alone",
     "due_quest_frame/plugin", "due_quest_frame/reference", "us"),
    ("poi_batch_packed", "600-point batch, objects packed in heap pages / records formatted alone",
     "poi_batch_packed/plugin", "poi_batch/reference", "us"),
    ("poi_batch_one_page_each", "600-point batch, each object on a page of its own / records formatted alone",
     "poi_batch_one_page_each/plugin", "poi_batch/reference", "us"),
    ("quest_rebuild_packed", "400-marker quest rebuild, packed / fields copied without probes",
     "quest_rebuild_packed/plugin", "quest_rebuild_packed/reference", "us"),
    ("quest_rebuild_one_page_each", "400-marker quest rebuild, one page each / fields copied without probes",
     "quest_rebuild_one_page_each/plugin", "quest_rebuild_one_page_each/reference", "us"),
    ("probed_read", "one probed 8-byte read of readable memory / plain read", "probed_read/plugin",
     "probed_read/reference", "ns"),
    ("key_search", "key search over >= 1 GiB of committed memory / plain 8-byte sweep", "key_search/plugin",
     "key_search/reference", "ms"),
    ("dll_main_attach", "DllMain process attach (entry point) / a DLL whose DllMain does nothing",
     "dll_main_attach/plugin", "dll_main_attach/reference", "us"),
    ("static_memory", "static memory of the .asi: .data + .bss", None, None, "bytes"),
    ("allocations_steady_frames", "heap allocations by the plug-in across 10 000 steady frames",
     "allocations_steady_frames/plugin", None, "count"),
    ("allocations_poi_batches", "heap allocations by the plug-in across 100 poi batches",
     "allocations_poi_batches/plugin", None, "count"),
]
COLUMNS = ["row", "what", "unit", "plugin_median", "reference_median", "ratio", "repetitions", "ratio_min",
           "ratio_max"]
NOT_APPLICABLE = "-"
TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
SUFFIX = re.compile(r"^(real_time|manual_time|iterations:\d+|repeats:\d+|threads:\d+)$")


def case_name(run):
    return "/".join(part for part in run["run_name"].split("/") if not SUFFIX.match(part))


def time_in(run, unit):
    return run["real_time"] * TO_NS[run["time_unit"]] / TO_NS[unit]


def static_memory(asi):
    """.data + .bss of a PE file: each section's size in memory."""
    with open(asi, "rb") as f:
        image = f.read()
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H", image, pe + 6)[0], struct.unpack_from("<H", image, pe + 20)[0]
    table = pe + 24 + optional_size
    total = 0
    for i in range(sections):
        name = image[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode()
        if name in (".data", ".bss"):
            total += struct.unpack_from("<I", image, table + 40 * i + 8)[0]  # VirtualSize
    return total


def number(value):
    return NOT_APPLICABLE if value is None else f"{value:.6g}"


def build_rows(runs, asi):
    iterations, medians = {}, {}
    for run in runs:
        if run.get("error_occurred"):
            continue
        name = case_name(run)
        if run.get("run_type") == "aggregate":
            if run.get("aggregate_name") == "median":
                medians[name] = run
        else:
            iterations.setdefault(name, []).append(run)
    rows = []
    for row_id, what, plugin, reference, unit in ROWS:
        row = dict(row=row_id, what=what, unit=unit, plugin_median=None, reference_median=None, ratio=None,
                   repetitions=None, ratio_min=None, ratio_max=None)
        if row_id == "static_memory":
            row.update(plugin_median=static_memory(asi), repetitions=1)
        elif unit == "count":
            if iterations.get(plugin):
                counts = [r["allocations"] for r in iterations[plugin]]
                row.update(plugin_median=max(counts), repetitions=len(counts))
        elif plugin in medians and reference in medians:
            p, r = time_in(medians[plugin], unit), time_in(medians[reference], unit)
            by_index = {run.get("repetition_index", 0): time_in(run, unit) for run in iterations[reference]}
            ratios = [time_in(run, unit) / by_index[run.get("repetition_index", 0)]
                      for run in iterations[plugin] if by_index.get(run.get("repetition_index", 0))]
            row.update(plugin_median=p, reference_median=r, ratio=p / r if r else None,
                       repetitions=len(iterations[plugin]), ratio_min=min(ratios, default=None),
                       ratio_max=max(ratios, default=None))
        rows.append({key: (value if key in ("row", "what", "unit") else number(value)) for key, value in row.items()})
    return rows


def print_table(rows):
    widths = {c: max(len(c), *(len(str(r[c])) for r in rows)) for c in COLUMNS}
    print("  ".join(c.ljust(widths[c]) for c in COLUMNS))
    for r in rows:
        print("  ".join(str(r[c]).ljust(widths[c]) for c in COLUMNS))


def check(path):
    """Every row present once, each value a number, or '-' where the row has no reference."""
    with open(path, newline="") as f:
        rows = {r["row"]: r for r in csv.DictReader(f)}
    problems = []
    for row_id, _, plugin, reference, unit in ROWS:
        row = rows.get(row_id)
        if row is None:
            problems.append(f"{row_id}: missing")
            continue
        compared = reference is not None
        for column in COLUMNS[3:]:
            value = row[column]
            optional = not compared and column in ("reference_median", "ratio", "ratio_min", "ratio_max")
            if optional and value == NOT_APPLICABLE:
                continue
            try:
                float(value)
            except ValueError:
                problems.append(f"{row_id}: {column} is {value!r}")
    for problem in problems:
        print("bench table:", problem)
    return 1 if problems else 0


def readable(value):
    return f"{value:.0f}" if abs(value) >= 100 else f"{value:.3g}"


def markdown(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    print("| what is measured (plug-in / reference) | unit | plug-in | reference | ratio | reps | ratio min | ratio max |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    for r in rows:
        values = [r[c] if r[c] == NOT_APPLICABLE else readable(float(r[c])) for c in COLUMNS[3:]]
        print("| " + " | ".join([r["what"], r["unit"], *values]) + " |")
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        return check(argv[2])
    if len(argv) == 3 and argv[1] == "--markdown":
        return markdown(argv[2])
    if len(argv) < 4:
        print(__doc__)
        return 2
    out, asi, inputs = argv[1], argv[2], argv[3:]
    documents = [json.load(open(path)) for path in inputs]
    merged = {"context": documents[0]["context"], "benchmarks": [b for d in documents for b in d["benchmarks"]]}
    with open(f"{out}/results.json", "w") as f:
        json.dump(merged, f, indent=2)
    rows = build_rows(merged["benchmarks"], asi)
    with open(f"{out}/ratios.csv", "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=COLUMNS)
        writer.writeheader()
        writer.writerows(rows)
    print_table(rows)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
