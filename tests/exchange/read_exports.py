#!/usr/bin/python3
"""Reads COCO and YOLO exports of markora-dataset with a reader of its own (json, PIL) and checks
that they have the structure training frameworks expect.

Usage: read_exports.py MARKORA_DATASET FIXTURE_FOLDER
"""
import glob
import json
import os
import subprocess
import sys
import tempfile

from PIL import Image

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def export(tool, fixtures, out, *arguments):
    files = sorted(glob.glob(os.path.join(fixtures, "*.json")))
    run = subprocess.run([tool, "export", *files, "--out", out, *arguments], capture_output=True, text=True)
    check(run.returncode in (0, 3), f"export {arguments} ended with {run.returncode}: {run.stderr}")
    check(os.path.isfile(os.path.join(out, "export-report.txt")), f"export {arguments} wrote no report")
    return run


def read_coco(out):
    with open(os.path.join(out, "annotations.json"), encoding="utf-8") as f:
        coco = json.load(f)
    for key in ("images", "annotations", "categories"):
        check(isinstance(coco.get(key), list), f"COCO: no {key} list")
    images = {image["id"]: image for image in coco["images"]}
    categories = {category["id"]: category["name"] for category in coco["categories"]}
    check(len(images) == len(coco["images"]), "COCO: image ids repeat")
    check(len(categories) == len(coco["categories"]), "COCO: category ids repeat")
    check(0 not in categories, "COCO: category 0 is the background in most frameworks")
    ids = [a["id"] for a in coco["annotations"]]
    check(len(set(ids)) == len(ids), "COCO: annotation ids repeat")
    for image in coco["images"]:
        path = os.path.join(out, "images", image["file_name"])
        check(os.path.isfile(path), f"COCO: {path} is missing")
        with Image.open(path) as pixels:
            check(pixels.size == (image["width"], image["height"]), f"COCO: size of {path} differs from its entry")
    for a in coco["annotations"]:
        image = images.get(a["image_id"])
        check(image is not None, f"COCO: annotation {a['id']} refers to no image")
        check(a["category_id"] in categories, f"COCO: annotation {a['id']} refers to no category")
        check(a["iscrowd"] == 0, "COCO: polygons are not crowds")
        x, y, w, h = a["bbox"]
        check(w >= 0 and h >= 0, f"COCO: annotation {a['id']} has a negative box")
        check(a["area"] > 0, f"COCO: annotation {a['id']} has no area")
        check(a["area"] <= (w + 1) * (h + 1) + 1e-9, f"COCO: annotation {a['id']} is larger than its box")
        for polygon in a["segmentation"]:
            check(len(polygon) >= 6 and len(polygon) % 2 == 0, f"COCO: annotation {a['id']} has a bad polygon")
            xs, ys = polygon[0::2], polygon[1::2]
            check(abs(min(xs) - x) < 1e-6 or len(a["segmentation"]) > 1, f"COCO: box of {a['id']} misses its left")
            check(all(x - 1e-6 <= v <= x + w + 1e-6 for v in xs), f"COCO: polygon of {a['id']} leaves its box")
            check(all(y - 1e-6 <= v <= y + h + 1e-6 for v in ys), f"COCO: polygon of {a['id']} leaves its box")
    return coco


def read_yaml_names(path):
    """The names map of data.yaml, read by lines: the file is a flat map with one nested map."""
    names = {}
    in_names = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("names:"):
                in_names = True
            elif in_names and line.startswith("  "):
                index, name = line.strip().split(": ", 1)
                names[int(index)] = name
            else:
                in_names = False
    return names


def read_yolo(out, segment):
    names = read_yaml_names(os.path.join(out, "data.yaml"))
    check(sorted(names) == list(range(len(names))), "YOLO: class indices are not 0..n-1")
    images = {os.path.splitext(name)[0]: name for name in os.listdir(os.path.join(out, "images"))}
    labels = sorted(os.listdir(os.path.join(out, "labels")))
    check(sorted(images) == [os.path.splitext(name)[0] for name in labels], "YOLO: images and labels do not pair")
    objects = 0
    for name in labels:
        with Image.open(os.path.join(out, "images", images[os.path.splitext(name)[0]])) as pixels:
            pixels.load()
        with open(os.path.join(out, "labels", name), encoding="utf-8") as f:
            for line in f:
                fields = line.split()
                objects += 1
                check(int(fields[0]) in names, f"YOLO: {name}: class {fields[0]} has no name")
                values = [float(v) for v in fields[1:]]
                check(all(0.0 <= v <= 1.0 for v in values), f"YOLO: {name}: coordinates not normalised")
                if segment:
                    check(len(values) >= 6 and len(values) % 2 == 0, f"YOLO: {name}: bad polygon")
                else:
                    check(len(values) == 4, f"YOLO: {name}: a box has 4 numbers")
    return names, objects


def main():
    tool, fixtures = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        coco_out = os.path.join(work, "coco")
        run = export(tool, fixtures, coco_out, "--format", "coco", "--jobs", "2")
        check(run.returncode == 3, "COCO: lines and points were dropped, so the exit status is 3")
        coco = read_coco(coco_out)
        check(len(coco["images"]) == 3, "COCO: one image per label file")
        names = [c["name"] for c in coco["categories"]]
        check(names == ["person", "bench", "tree", "car"], f"COCO: categories by first appearance, got {names}")
        grouped = [a for a in coco["annotations"] if len(a["segmentation"]) == 2]
        check(len(grouped) == 1, "COCO: the group of two polygons is one annotation")

        export(tool, fixtures, os.path.join(work, "coco_wide"), "--format", "coco", "--line-width", "3")
        read_coco(os.path.join(work, "coco_wide"))

        for task in ("detect", "segment"):
            out = os.path.join(work, "yolo_" + task)
            export(tool, fixtures, out, "--format", "yolo", "--task", task)
            names, objects = read_yolo(out, task == "segment")
            check(list(names.values()) == ["person", "bench", "tree", "car"], f"YOLO {task}: names {names}")
            # street: car, person, tree, car group (1 box or 2 polygons); park: tree, bench, person;
            # embedded: person, bench
            check(objects == (9 if task == "detect" else 10), f"YOLO {task}: {objects} objects")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
