#!/usr/bin/python3
"""shapes_to_label from Python against the same call from C++, on the same 1,000 polygons of 20
points on a 4000 x 3000 image (the C++ figure is the floor).

    PYTHONPATH=build/bench/python python3 bench/python_shapes_to_label.py build/bench/bench/dataset_shapes_to_label_bench
"""

import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

import markora

WIDTH, HEIGHT, POLYGONS, VERTICES, RUNS = 4000, 3000, 1000, 20, 15


def random_shapes(seed):
    """Polygons around random centres, radii 20-150 px, five labels, a third of them grouped."""
    rng = np.random.default_rng(seed)
    labels = ["car", "person", "tree", "road", "sign"]
    angles = 2 * np.pi * np.arange(VERTICES) / VERTICES
    shapes = []
    for i in range(POLYGONS):
        x, y, r = rng.uniform(0, WIDTH), rng.uniform(0, HEIGHT), rng.uniform(20, 150)
        rr = r * rng.uniform(0.7, 1.0, VERTICES)
        points = np.stack([np.clip(x + rr * np.cos(angles), 0, WIDTH - 1),
                           np.clip(y + rr * np.sin(angles), 0, HEIGHT - 1)], axis=1)
        shapes.append({"label": labels[i % 5], "points": points.tolist(),
                       "group_id": i % 50 if i % 3 == 0 else None, "shape_type": "polygon", "flags": {}})
    return shapes


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else "build/bench/bench/dataset_shapes_to_label_bench"
    shapes = random_shapes(1)
    values = {"_background_": 0}
    for shape in shapes:
        values.setdefault(shape["label"], len(values))
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        markora.shapes_to_label((HEIGHT, WIDTH), shapes, values)
        times.append(time.perf_counter() - start)
    python_ms = 1000 * float(np.median(times))

    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(shapes, f)
    try:
        out = subprocess.run([bench, "--benchmark_filter=BM_shapes_to_label_file$", "--benchmark_format=json",
                              "--benchmark_repetitions=%d" % RUNS, "--benchmark_report_aggregates_only=true"],
                             env=dict(os.environ, MARKORA_BENCH_SHAPES=f.name), check=True,
                             capture_output=True, text=True).stdout
    finally:
        os.unlink(f.name)
    results = json.loads(out)["benchmarks"]
    cpp_ms = next(b["real_time"] for b in results if b.get("aggregate_name") == "median")
    print("shapes_to_label, {} polygons of {} points, {}x{}".format(POLYGONS, VERTICES, WIDTH, HEIGHT))
    print("  Python (markora module): {:8.1f} ms (median of {})".format(python_ms, RUNS))
    print("  C++ floor              : {:8.1f} ms (median of {})".format(cpp_ms, RUNS))
    print("  ratio                  : {:8.3f}".format(python_ms / cpp_ms))


if __name__ == "__main__":
    main()
