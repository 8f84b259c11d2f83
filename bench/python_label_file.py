#!/usr/bin/python3
"""markora.LabelFile from Python against the C++ reader and writer it wraps, on label files of
100,000 polygons of 20 points (no image data), beside the plain Python peer (json.load and
json.dump of the same file) and the barest floor of CPython itself: marshal making the same objects
from bytes (load) and reading them into bytes (save), which any reader or writer of these Python
objects has to pay at least. Rounds alternate between the sides so that load from other
processes weighs on all alike; processor time is the figure to compare.

    PYTHONPATH=build/bench/python /usr/bin/python3 bench/python_label_file.py build/bench/bench/core_label_file_bench [POLYGONS]
"""

import gc
import json
import marshal
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

import markora

ROUNDS, RUNS = 3, 3


def polygons(count):
    """The C++ bench's case: full-precision points in 4000 x 3000, thirty labels."""
    rng = np.random.default_rng(1)
    points = rng.uniform(0, 1, (count, 20, 2)) * [4000.0, 3000.0]
    return [{"label": "label_%d" % (i % 30), "points": points[i].tolist(), "group_id": None,
             "shape_type": "polygon", "flags": {}} for i in range(count)]


def cpu_ms(call, runs):
    times = []
    for _ in range(runs):
        start = time.process_time()
        call()
        times.append(1000 * (time.process_time() - start))
    return times


def cpp_ms(bench, count, runs):
    out = subprocess.run([bench, "--benchmark_filter=BM_(Load|Save)/polygons:%d/image:0$" % count,
                          "--benchmark_format=json", "--benchmark_repetitions=%d" % runs],
                         check=True, capture_output=True, text=True).stdout
    times = {"load": [], "save": []}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "iteration":
            times["load" if b["name"].startswith("BM_Load") else "save"].append(b["cpu_time"])
    return times


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else "build/bench/bench/core_label_file_bench"
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "shapes.json")
        with open(os.path.join(folder, "small.png"), "wb") as f:
            f.write(markora.img_arr_to_data(np.zeros((2, 3, 3), np.uint8)))
        shapes = polygons(count)
        markora.LabelFile().save(path, shapes, "small.png", 2, 3)
        arrays = markora.LabelFile(path, points="numpy").shapes
        target = os.path.join(folder, "again.json")
        loaded = markora.LabelFile(path).shapes
        blob = marshal.dumps(loaded)

        def bare(call):
            """The collector paused, as markora pauses it."""
            def run():
                gc.disable()
                try:
                    call()
                finally:
                    gc.enable()
            return run

        def peer_load():
            with open(path) as f:
                json.load(f)

        def peer_save():
            with open(target, "w") as f:
                json.dump({"shapes": shapes}, f, indent=2)

        sides = {
            "markora load, lists": lambda: markora.LabelFile(path),
            "markora load, numpy": lambda: markora.LabelFile(path, points="numpy"),
            "json.load (peer)": peer_load,
            "marshal.loads (bare)": bare(lambda: marshal.loads(blob)),
            "markora save, lists": lambda: markora.LabelFile().save(target, shapes, "small.png", 2, 3),
            "markora save, numpy": lambda: markora.LabelFile().save(target, arrays, "small.png", 2, 3),
            "json.dump (peer)": peer_save,
            "marshal.dumps (bare)": bare(lambda: marshal.dumps(loaded)),
        }
        times = {name: [] for name in sides}
        times["C++ load (floor)"], times["C++ save (floor)"] = [], []
        for _ in range(ROUNDS):
            for name, call in sides.items():
                times[name] += cpu_ms(call, RUNS)
            cpp = cpp_ms(bench, count, RUNS)
            times["C++ load (floor)"] += cpp["load"]
            times["C++ save (floor)"] += cpp["save"]
    med = {name: float(np.median(values)) for name, values in times.items()}
    print("{} polygons of 20 points, processor ms, medians of {} runs each".format(count, ROUNDS * RUNS))
    for name in sorted(med, key=lambda n: ("save" in n or "dump" in n, n)):
        saving = "save" in name or "dump" in name
        floor = med["C++ save (floor)" if saving else "C++ load (floor)"]
        bare_floor = med["marshal.dumps (bare)" if saving else "marshal.loads (bare)"]
        print("  {:22s} {:9.1f} ms  {:5.2f}x the C++ floor  {:5.2f}x the bare CPython floor".format(
            name, med[name], med[name] / floor, med[name] / bare_floor))


if __name__ == "__main__":
    main()
