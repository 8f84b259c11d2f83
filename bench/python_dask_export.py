#!/usr/bin/python3
"""Export of 2,000 small label files: python3 -m markora.dask with a local cluster of 2 workers
against markora-dataset export on one process (the floor). Both write the same files; the Dask
figure includes starting the cluster.

    PYTHONPATH=build/bench/python python3 bench/python_dask_export.py build/bench/src/app/markora-dataset [FILES]
"""

import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np

import markora

FILES = 2000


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


def timed(command, cwd):
    # The command runs in the data folder: the module is found where this process found it.
    package_root = os.path.dirname(os.path.dirname(os.path.abspath(markora.__file__)))
    env = dict(os.environ, PYTHONPATH=package_root)
    start = time.perf_counter()
    run = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        sys.exit("failed: {}\n{}".format(" ".join(command), run.stderr[-2000:]))
    return time.perf_counter() - start


def main():
    exe = sys.argv[1] if len(sys.argv) > 1 else "build/bench/src/app/markora-dataset"
    count = int(sys.argv[2]) if len(sys.argv) > 2 else FILES
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        make_dataset(folder, count)
        names = sorted(p.name for p in folder.glob("*.json"))
        one = timed([os.path.abspath(exe), "export", *names, "--out", "one"], folder)
        many = timed([sys.executable, "-m", "markora.dask", "export", "*.json", "--out", "many",
                      "--workers", "2", "--no-progress"], folder)
        same = all((folder / "one" / p.relative_to(folder / "many")).read_bytes() == p.read_bytes()
                   for p in (folder / "many").rglob("*") if p.is_file())
    print("export of {} label files (320x240, 5 polygons each)".format(count))
    print("  markora-dataset export, 1 process (floor): {:7.1f} s".format(one))
    print("  python3 -m markora.dask, 2 local workers : {:7.1f} s  (outputs identical: {})".format(many, same))


if __name__ == "__main__":
    main()
