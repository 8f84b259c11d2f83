#!/usr/bin/env python3
"""Runs the same Google Benchmark programs of two build trees, interleaved, and prints per case
the fastest time of each side and their ratio (after / before).

    python3 bench/compare.py BEFORE_BUILD AFTER_BUILD --runs 4 --cores 2-7 \
        window_shapes_bench widgets_canvas_bench widgets_canvas_image_bench

Each program runs once per side per round, before and after taking turns (and the side that
goes first alternating), pinned to the same cores, so that a load coming and going on a shared
machine falls on both sides alike. The minimum over the rounds is the figure kept: noise only
ever adds time. Cases that one side lacks are listed with a dash.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile


def bench_path(build, name):
    for candidate in (os.path.join(build, "bench", name), os.path.join(build, name)):
        if os.access(candidate, os.X_OK):
            return candidate
    sys.exit(f"no program {name} in {build}")


def run_once(program, cores, extra, clock):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        command = [program, f"--benchmark_out={out.name}", "--benchmark_out_format=json", *extra]
        if cores:
            command = ["taskset", "-c", cores, *command]
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        subprocess.run(command, check=True, env=env, stdout=subprocess.DEVNULL)
        with open(out.name) as f:
            report = json.load(f)
    times = {}
    for case in report["benchmarks"]:
        if case.get("run_type") == "aggregate" or case.get("error_occurred"):
            continue
        unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[case.get("time_unit", "ns")]
        times[case["name"]] = case[clock] * unit
    return times


def shown(seconds):
    for unit, size in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if seconds >= size:
            return f"{seconds / size:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--runs", type=int, default=3, help="rounds per side (the minimum is kept)")
    parser.add_argument("--cores", default="", help="taskset core list for every run, e.g. 2-7")
    parser.add_argument("--filter", default="", help="--benchmark_filter for every program")
    parser.add_argument("--time", choices=("real", "cpu"), default="real",
                        help="wall time (counts the painters' threads) or the benchmark thread's CPU time")
    parser.add_argument("--repetitions", type=int, default=1,
                        help="--benchmark_repetitions for every run (the minimum over all is kept)")
    parser.add_argument("--min-time", type=float, default=0,
                        help="--benchmark_min_time in seconds for every run (the programs' own by default)")
    parser.add_argument("--limit", type=float, default=1.1, help="ratio above which a case is marked")
    args = parser.parse_args()

    extra = [f"--benchmark_filter={args.filter}"] if args.filter else []
    if args.min_time:
        extra.append(f"--benchmark_min_time={args.min_time}")
    if args.repetitions > 1:
        extra.append(f"--benchmark_repetitions={args.repetitions}")
    best = {"before": {}, "after": {}}
    order = []
    for program in args.programs:
        sides = {"before": bench_path(args.before, program), "after": bench_path(args.after, program)}
        for round_ in range(args.runs):
            for side in (("before", "after") if round_ % 2 == 0 else ("after", "before")):
                for name, seconds in run_once(sides[side], args.cores, extra, args.time + "_time").items():
                    key = (program, name)
                    if key not in order and key not in best["before"] and key not in best["after"]:
                        order.append(key)
                    kept = best[side].get(key)
                    best[side][key] = seconds if kept is None else min(kept, seconds)
            print(f"{program}: round {round_ + 1} of {args.runs}", file=sys.stderr)

    print("| Program | Case | Before | After | Ratio |")
    print("|---|---|---|---|---|")
    for key in order:
        before, after = best["before"].get(key), best["after"].get(key)
        ratio = f"{after / before:.2f}×" if before and after else "-"
        if before and after and after / before > args.limit:
            ratio = f"**{ratio}**"
        print(f"| {key[0]} | `{key[1]}` | {shown(before) if before else '-'} | "
              f"{shown(after) if after else '-'} | {ratio} |")


if __name__ == "__main__":
    main()
