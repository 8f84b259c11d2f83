#!/usr/bin/env python3
"""Runs the same Google Benchmark programs of two build trees, interleaved, and prints per case
the fastest time of each side and their ratio (after / before), in wall time and in the
benchmark thread's CPU time.

    python3 bench/compare.py BEFORE_BUILD AFTER_BUILD --runs 4 --cores 2-7 \
        window_shapes_bench widgets_canvas_bench widgets_canvas_image_bench

Before and after take turns, the side that goes first alternating from round to round, pinned
to the same cores, so that a load coming and going on a shared machine falls on both sides
alike. With --per-case every case runs in a process of its own, before and after next to each
other: finer turns, at the cost of each program's set-up per case (a program whose cases need
the ones before them cannot run so). The minimum over the rounds is the figure kept: noise only
ever adds time. Cases that one side lacks are listed with a dash.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

CLOCKS = ("real_time", "cpu_time")


def bench_path(build, name):
    for candidate in (os.path.join(build, "bench", name), os.path.join(build, name)):
        if os.access(candidate, os.X_OK):
            return candidate
    sys.exit(f"no program {name} in {build}")


def run_once(program, cores, extra):
    """{case name: {clock: seconds}} of one run of `program`."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        command = [program, f"--benchmark_out={out.name}", "--benchmark_out_format=json", *extra]
        if cores:
            command = ["taskset", "-c", cores, *command]
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        subprocess.run(command, check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out.name) as f:
            report = json.load(f)
    times = {}
    for case in report["benchmarks"]:
        if case.get("run_type") == "aggregate" or case.get("error_occurred"):
            continue
        unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[case.get("time_unit", "ns")]
        kept = times.setdefault(case["name"], {})
        for clock in CLOCKS:
            seconds = case[clock] * unit
            kept[clock] = min(kept.get(clock, seconds), seconds)
    return times


def case_names(program, name_filter):
    command = [program, "--benchmark_list_tests"] + ([f"--benchmark_filter={name_filter}"] if name_filter else [])
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    listed = subprocess.run(command, check=True, env=env, capture_output=True, text=True).stdout
    return [line.strip() for line in listed.splitlines() if line.strip()]


def shown(seconds):
    if seconds is None:
        return "-"
    for unit, size in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if seconds >= size:
            return f"{seconds / size:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


def ratio_text(before, after, limit):
    if not before or not after:
        return "-"
    text = f"{after / before:.2f}×"
    return f"**{text}**" if after / before > limit else text


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--runs", type=int, default=3, help="rounds per side (the minimum is kept)")
    parser.add_argument("--cores", default="", help="taskset core list for every run, e.g. 2-7")
    parser.add_argument("--filter", default="", help="--benchmark_filter for every program")
    parser.add_argument("--per-case", action="store_true", help="one process per case and side")
    parser.add_argument("--repetitions", type=int, default=1,
                        help="--benchmark_repetitions for every run (the minimum over all is kept)")
    parser.add_argument("--min-time", type=float, default=0,
                        help="--benchmark_min_time in seconds for every run (the programs' own by default)")
    parser.add_argument("--limit", type=float, default=1.1, help="ratio above which a case is marked")
    args = parser.parse_args()

    extra = []
    if args.min_time:
        extra.append(f"--benchmark_min_time={args.min_time}")
    if args.repetitions > 1:
        extra.append(f"--benchmark_repetitions={args.repetitions}")
    best = {"before": {}, "after": {}}
    order = []

    def keep(side, program, times):
        for name, clocks in times.items():
            key = (program, name)
            if key not in order:
                order.append(key)
            kept = best[side].setdefault(key, {})
            for clock, seconds in clocks.items():
                kept[clock] = min(kept.get(clock, seconds), seconds)

    for program in args.programs:
        sides = {"before": bench_path(args.before, program), "after": bench_path(args.after, program)}
        if args.per_case:
            names = list(dict.fromkeys(case_names(sides["after"], args.filter)
                                       + case_names(sides["before"], args.filter)))
            filters = [f"^{name}$" for name in names]
        else:
            filters = [args.filter]
        for round_ in range(args.runs):
            for n, name_filter in enumerate(filters):
                turn = ("before", "after") if (round_ + n) % 2 == 0 else ("after", "before")
                for side in turn:
                    keep(side, program, run_once(sides[side], args.cores,
                                                 extra + ([f"--benchmark_filter={name_filter}"] if name_filter else [])))
            print(f"{program}: round {round_ + 1} of {args.runs}", file=sys.stderr, flush=True)

    print("| Program | Case | Before | After | Ratio | Before, CPU | After, CPU | Ratio, CPU |")
    print("|---|---|---|---|---|---|---|---|")
    for key in order:
        before, after = best["before"].get(key, {}), best["after"].get(key, {})
        cells = []
        for clock in CLOCKS:
            b, a = before.get(clock), after.get(clock)
            cells += [shown(b), shown(a), ratio_text(b, a, args.limit)]
        print(f"| {key[0]} | `{key[1]}` | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
