#!/usr/bin/python3
"""shapes_to_label from Python against the same call from C++, on the same 1,000 polygons of 20
points on a 4000 x 3000 image (the C++ figure is the floor).

    PYTHONPATH=build/bench/python /usr/bin/python3 bench/python_shapes_to_label.py build/bench/bench/dataset_shapes_to_label_bench
"""

import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

import markora

WIDTH, HEIGHT, POLYGONS, VERTICES = 4000, 3000, 1000, 20
ROUNDS, RUNS = 5, 5  # runs of each side per round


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


def python_times(shapes, values, runs):
    wall, cpu = [], []
    for _ in range(runs):
        start, start_cpu = time.perf_counter(), time.process_time()
        markora.shapes_to_label((HEIGHT, WIDTH), shapes, values)
        cpu.append(1000 * (time.process_time() - start_cpu))
        wall.append(1000 * (time.perf_counter() - start))
    return wall, cpu


def cpp_times(bench, shapes_file, runs):
    out = subprocess.run([bench, "--benchmark_filter=BM_shapes_to_label_file$", "--benchmark_format=json",
                          "--benchmark_repetitions=%d" % runs],
                         env=dict(os.environ, MARKORA_BENCH_SHAPES=shapes_file), check=True,
                         capture_output=True, text=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
    return [b["real_time"] for b in runs], [b["cpu_time"] for b in runs]


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else "build/bench/bench/dataset_shapes_to_label_bench"
    shapes = random_shapes(1)
    values = {"_background_": 0}
    for shape in shapes:
        values.setdefault(shape["label"], len(values))
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(shapes, f)
    # Rounds alternate between the two, so that load from other processes weighs on both alike.
    # Processor time is the figure to compare on a shared machine; both sides work on one thread.
    py_wall, py_cpu, cpp_wall, cpp_cpu = [], [], [], []
    try:
        for _ in range(ROUNDS):
            wall, cpu = python_times(shapes, values, RUNS)
            py_wall += wall
            py_cpu += cpu
            wall, cpu = cpp_times(bench, f.name, RUNS)
            cpp_wall += wall
            cpp_cpu += cpu
    finally:
        os.unlink(f.name)
    med = lambda xs: float(np.median(xs))  # noqa: E731
    print("shapes_to_label, {} polygons of {} points, {}x{}, medians of {} calls each".format(
        POLYGONS, VERTICES, WIDTH, HEIGHT, ROUNDS * RUNS))
    print("                          processor    wall")
    print("  Python (markora module): {:8.1f} ms {:8.1f} ms".format(med(py_cpu), med(py_wall)))
    print("  C++ floor              : {:8.1f} ms {:8.1f} ms".format(med(cpp_cpu), med(cpp_wall)))
    print("  ratio                  : {:8.3f}    {:8.3f}     (goal <= 1.1)".format(
        med(py_cpu) / med(cpp_cpu), med(py_wall) / med(cpp_wall)))

if __name__ == "__main__":
    main()
