#!/usr/bin/python3
"""Export of 2,000 small label files with python3 -m markora.dask on a local cluster of 2 workers,
against markora-dataset on one machine (the floor): COCO with --jobs 2, and the label-image form
(one process; that form has no --jobs). Runs alternate and the medians are reported, with the
processor time of all processes involved; the Dask figure includes starting and stopping the
cluster, whose cost alone is measured too. The outputs are compared: label images byte for byte,
COCO by the values of annotations.json and the bytes of everything else.

    PYTHONPATH=build/bench/python /usr/bin/python3 bench/python_dask_export.py build/bench/src/app/markora-dataset [FILES [RUNS]]
"""

import json
import os
import pathlib
import resource
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

import markora

FILES = 2000
RUNS = 3


def make_dataset(folder, count):
    """count label files of 320 x 240 with five shapes each, over one shared image."""
    rng = np.random.default_rng(7)
    image = rng.integers(0, 256, (240, 320, 3), dtype=np.uint8)
    (folder / "image.png").write_bytes(markora.img_arr_to_data(image))
    labels = ["car", "person", "tree", "road", "sign", "bike", "dog"]
    for i in range(count):
        shapes = []
        for k in range(5):
            x, y = rng.uniform(20, 300), rng.uniform(20, 220)
            shapes.append({"label": labels[(i + k) % len(labels)],
                           "points": [[x, y], [x + 15, y + 3], [x + 9, y + 18], [x - 4, y + 11]],
                           "group_id": None, "shape_type": "polygon", "flags": {}})
        (folder / "frame_{:05d}.json".format(i)).write_text(json.dumps(
            {"version": "5.1.1", "flags": {}, "shapes": shapes, "imagePath": "image.png", "imageData": None,
             "imageHeight": 240, "imageWidth": 320}))


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(command, cwd):
    """Wall and processor seconds of the command (with every process it started and waited for)."""
    # The command runs in the data folder: the module is found where this process found it.
    package_root = os.path.dirname(os.path.dirname(os.path.abspath(markora.__file__)))
    env = dict(os.environ, PYTHONPATH=package_root)
    cpu = children_cpu()
    start = time.perf_counter()
    run = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    if run.returncode != 0:
        sys.exit("failed: {}\n{}".format(" ".join(command), run.stderr[-2000:]))
    return wall, children_cpu() - cpu


CLUSTER_ONLY = """
from distributed import Client, LocalCluster
with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \\
        Client(cluster) as client:
    client.submit(abs, -1).result()
"""


def same_output(one, many, fmt):
    files = sorted(p.relative_to(one) for p in one.rglob("*") if p.is_file())
    if files != sorted(p.relative_to(many) for p in many.rglob("*") if p.is_file()):
        return False
    for name in files:
        a, b = (one / name).read_bytes(), (many / name).read_bytes()
        if fmt == "coco" and name.name == "annotations.json":
            if json.loads(a) != json.loads(b):  # written by the joining step: spacing may differ
                return False
        elif a != b:
            return False
    return True


def main():
    exe = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bench/src/app/markora-dataset")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else FILES
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else RUNS
    commands = {
        "coco": ([exe, "export", "--format", "coco", "--jobs", "2"], "markora-dataset export --format coco --jobs 2"),
        "labelimages": ([exe, "export"], "markora-dataset export (one process)"),
    }
    figures = {}
    identical = {}
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        make_dataset(folder, count)
        names = sorted(p.name for p in folder.glob("*.json"))
        for _ in range(runs):
            figures.setdefault("cluster", []).append(timed([sys.executable, "-c", CLUSTER_ONLY], folder))
            for fmt, (command, _) in commands.items():
                for out in ("one", "many"):
                    shutil.rmtree(folder / out, ignore_errors=True)
                figures.setdefault((fmt, "one"), []).append(timed(command + names + ["--out", "one"], folder))
                figures.setdefault((fmt, "dask"), []).append(timed(
                    [sys.executable, "-m", "markora.dask", "export", "--format", fmt, "*.json", "--out", "many",
                     "--workers", "2", "--no-progress"], folder))
                identical[fmt] = identical.get(fmt, True) and same_output(folder / "one", folder / "many", fmt)

    def median(key, which):
        return float(np.median([f[which] for f in figures[key]]))

    print("export of {} label files (320x240, 5 polygons each), medians of {} runs".format(count, runs))
    print("{:58s} {:>8s} {:>10s}".format("", "wall", "processor"))
    for fmt, (_, label) in commands.items():
        print("  {:56s} {:7.1f} s {:8.1f} s".format(label + " (floor)", median((fmt, "one"), 0), median((fmt, "one"), 1)))
        print("  {:56s} {:7.1f} s {:8.1f} s   ratio {:.2f}, outputs equal: {}".format(
            "python3 -m markora.dask --format {}, 2 workers".format(fmt), median((fmt, "dask"), 0),
            median((fmt, "dask"), 1), median((fmt, "dask"), 0) / median((fmt, "one"), 0), identical[fmt]))
    print("  {:56s} {:7.1f} s {:8.1f} s".format("of which a 2-worker LocalCluster's start and stop",
                                                 median("cluster", 0), median("cluster", 1)))


if __name__ == "__main__":
    main()
