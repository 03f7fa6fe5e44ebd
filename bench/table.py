#!/usr/bin/env python3
"""Prints the benchmark table from the JSON of acl_bench and shell_bench (Google Benchmark, with
repetitions) and of measure_gui.py: medians, the spread over the runs (min-max), and ratios to a bare
WebKitGTK window and to chromium --app.
  usage: table.py GUI_JSON BENCHMARK_JSON..."""
import json
import statistics
import sys

PROGRAMS = ("selvarin", "bare", "chromium")


def benchmark_runs(paths):
    """Per benchmark, the time of every repetition in microseconds and its allocations."""
    runs = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for b in json.load(f)["benchmarks"]:
                if b.get("run_type") != "iteration":
                    continue
                scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
                entry = runs.setdefault(b["run_name"], {"us": [], "allocations": []})
                entry["us"].append(b["real_time"] * scale)
                if "allocations" in b:
                    entry["allocations"].append(b["allocations"])
    return runs


def spread(values, fmt):
    return f"{fmt(statistics.median(values))} ({fmt(min(values))}-{fmt(max(values))})"


def ratio(a, b):
    return f"{a / b:.2f}" if a and b else "-"


def microseconds(v):
    return f"{v:.2f} us" if v < 10 else f"{v:.1f} us" if v < 100 else f"{v:.0f} us"


def headless_rows(paths):
    for name, entry in benchmark_runs(paths).items():
        allocations = f", {statistics.median(entry['allocations']):.0f} allocations" if entry["allocations"] else ""
        yield f"| {name} (headless) | {spread(entry['us'], microseconds)}{allocations} | - | - | - | - |"


def window_rows(samples, batch):
    by_program = {p: [s for s in samples if s["program"] == p] for p in PROGRAMS}
    measures = [(f"round trip, median (mean of {batch} calls in a row)", "median_us", microseconds),
                (f"round trip, p99 (mean of {batch} calls in a row)", "p99_us", microseconds),
                ("start to page loaded and shown", "start_to_loaded_ms", lambda v: f"{v:.0f} ms"),
                ("resident memory, process", "rss_mib", lambda v: f"{v:.0f} MiB"),
                ("resident memory, with all its processes", "tree_rss_mib", lambda v: f"{v:.0f} MiB")]
    for label, key, fmt in measures:
        values = {p: [s[key] for s in by_program[p] if key in s] for p in PROGRAMS}
        medians = {p: statistics.median(v) if v else None for p, v in values.items()}
        cells = {p: spread(v, fmt) if v else "-" for p, v in values.items()}
        yield (f"| {label} | {cells['selvarin']} | {cells['bare']} | {ratio(medians['selvarin'], medians['bare'])} | "
               f"{cells['chromium']} | {ratio(medians['selvarin'], medians['chromium'])} |")


def duration(v):
    return microseconds(v) if v < 1000 else f"{v / 1000:.2f} ms"


def page_rows(samples):
    """The page's other timings, each its median over the runs, beside the bare window's."""
    names = list(dict.fromkeys(name for s in samples for name in s.get("rows", {})))
    for name in names:
        values = {p: [s["rows"][name]["median_us"] for s in samples if s["program"] == p and name in s.get("rows", {})]
                  for p in ("selvarin", "bare")}
        medians = {p: statistics.median(v) if v else None for p, v in values.items()}
        cells = {p: spread(v, duration) if v else "-" for p, v in values.items()}
        yield (f"| {name} (median of a batch's mean) | {cells['selvarin']} | {cells['bare']} | "
               f"{ratio(medians['selvarin'], medians['bare'])} | - | - |")
    # An emit from the page to one of its listeners costs what a round trip does, at best.
    emit, greet = "emit to 1 listener of the page, until all ran", "median_us"
    per_program = {p: [s["rows"][emit]["median_us"] / s[greet] for s in samples
                       if s["program"] == p and emit in s.get("rows", {}) and s.get(greet)]
                   for p in ("selvarin", "bare")}
    if any(per_program.values()):
        cells = {p: spread(v, lambda x: f"{x:.2f}") if v else "-" for p, v in per_program.items()}
        yield f"| emit to 1 listener / round trip, each run's medians | {cells['selvarin']} | {cells['bare']} | - | - | - |"


def main():
    gui_path, bench_paths = sys.argv[1], sys.argv[2:]
    with open(gui_path, encoding="utf-8") as f:
        all_samples = json.load(f)
    samples = [s for s in all_samples if "error" not in s]
    failed = len(all_samples) - len(samples)
    batch = next((s["batch"] for s in samples if "batch" in s), "?")
    lines = ["| measure | selvarin | bare WebKitGTK | selvarin / bare | chromium --app | selvarin / chromium |",
             "|---|---|---|---|---|---|"]
    lines += headless_rows(bench_paths)
    lines += window_rows(samples, batch)
    lines += page_rows(samples)
    runs = max((s["run"] for s in all_samples), default=0)
    lines.append("")
    lines.append(f"Windows: medians of {runs} interleaved runs, min-max in brackets"
                 + (f", {failed} runs failed (see gui.log)" if failed else "")
                 + f". Headless: medians of {runs} benchmark repetitions, allocations per call.")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
