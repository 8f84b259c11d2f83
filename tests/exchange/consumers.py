#!/usr/bin/python3
"""Exports a small scene with markora-dataset and opens the result the way training pipelines do:
torchvision's VOCDetection and VOCSegmentation for VOC, plain PIL (which ignores EXIF) for the
images, shapely for the areas and boxes of COCO and for the polygons of YOLO.

The scene holds what consumers get wrong most easily: a JPEG whose EXIF orientation turns it, a
PNG in VOC's JPEGImages, shapes that cross the image border (one cut in two by it), a shape outside
the image, and boxes of 30x20 and 1x1 pixels whose COCO areas are 600 and 1.

Usage: consumers.py MARKORA_DATASET
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image
from shapely.geometry import Polygon, box as shapely_box
from shapely.ops import unary_union
import torchvision

TOOL = sys.argv.pop(1) if __name__ == "__main__" else os.environ.get("MARKORA_DATASET", "markora-dataset")

# Upright 80x120 (stored 120x80 and turned by orientation 6): a red block where the box is.
TURNED_BOX = ((10, 70), (40, 110))
PLAIN_SIZE = (100, 60)
PLAIN_SHAPES = {
    # label: (shape type, points)
    "inner": ("rectangle", [[20, 5], [50, 25]]),
    "pixel": ("rectangle", [[60, 40], [61, 41]]),
    "left": ("rectangle", [[-10, 25], [15, 70]]),
    "triangle": ("polygon", [[80, 10], [120, 30], [80, 50]]),
    "arch": ("polygon", [[10, -20], [40, -20], [40, 10], [30, 10], [30, -10], [20, -10], [20, 10], [10, 10]]),
    "gone": ("rectangle", [[200, 200], [210, 210]]),
}


def shape_entry(label, shape_type, points):
    return {"label": label, "points": points, "group_id": None, "description": "", "shape_type": shape_type,
            "flags": {}}


def label_file(path, image, width, height, shapes):
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"version": "5.1.1", "flags": {}, "shapes": shapes, "imagePath": image, "imageData": None,
                   "imageHeight": height, "imageWidth": width}, f)
    return path


def make_scene(folder):
    upright = Image.new("RGB", (80, 120), "white")
    (x0, y0), (x1, y1) = TURNED_BOX
    upright.paste((255, 0, 0), (x0, y0, x1, y1))
    exif = Image.Exif()
    exif[274] = 6  # shown turned a quarter clockwise
    upright.transpose(Image.Transpose.ROTATE_90).save(os.path.join(folder, "turned.jpg"), quality=95, exif=exif)
    Image.new("RGB", PLAIN_SIZE, (0, 128, 255)).save(os.path.join(folder, "plain.png"))
    return [
        label_file(os.path.join(folder, "turned.json"), "turned.jpg", 80, 120,
                   [shape_entry("red", "rectangle", [list(TURNED_BOX[0]), list(TURNED_BOX[1])])]),
        label_file(os.path.join(folder, "plain.json"), "plain.png", *PLAIN_SIZE,
                   [shape_entry(label, kind, points) for label, (kind, points) in PLAIN_SHAPES.items()]),
    ]


def outline(kind, points):
    if kind == "rectangle":
        (x0, y0), (x1, y1) = points
        return Polygon([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])
    return Polygon(points)


def clipped(label, width, height):
    kind, points = PLAIN_SHAPES[label]
    return outline(kind, points).intersection(shapely_box(0, 0, width, height))


class Export(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.files = make_scene(cls.work.name)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def export(self, out, *arguments):
        run = subprocess.run([TOOL, "export", *self.files, "--out", out, *arguments], capture_output=True, text=True)
        # 3: the shape outside the image is dropped, and says so.
        self.assertEqual(run.returncode, 3, run.stdout + run.stderr)
        self.assertIn("dropped: rectangle: 1 shape in 1 file (no area inside the image)", run.stdout)
        return run.stdout

    def assert_red_inside(self, image, box):
        """The box lands on the red block: the pixels inside it are red."""
        x0, y0, x1, y1 = (round(v) for v in box)
        pixels = list(image.convert("RGB").crop((x0, y0, x1, y1)).getdata())
        red = sum(1 for r, g, b in pixels if r > 200 and g < 60 and b < 60)
        self.assertGreater(red, 0.9 * len(pixels), f"box {box} is not on the red block")


class Voc(Export):
    def test_torchvision_reads_the_devkit_layout(self):
        root = os.path.join(self.work.name, "voc")
        report = self.export(os.path.join(root, "VOCdevkit", "VOC2012"), "--format", "voc")
        self.assertIn("converted: image: 1 image in 1 file (encoded as JPEG at quality 95)", report)
        self.assertIn("converted: image: 1 image in 1 file (turned upright by its EXIF orientation)", report)

        detection = torchvision.datasets.VOCDetection(root, year="2012", image_set="train")
        self.assertEqual(len(detection), 2)
        by_name = {}
        for image, target in detection:
            annotation = target["annotation"]
            self.assertTrue(annotation["filename"].endswith(".jpg"))
            with open(os.path.join(root, "VOCdevkit", "VOC2012", "JPEGImages", annotation["filename"]), "rb") as f:
                self.assertEqual(f.read(3), b"\xff\xd8\xff", annotation["filename"])
            self.assertEqual(image.size, (int(annotation["size"]["width"]), int(annotation["size"]["height"])))
            by_name[annotation["filename"]] = (image, {o["name"]: o for o in annotation["object"]})

        image, objects = by_name["turned.jpg"]
        self.assertEqual(image.size, (80, 120))
        box = objects["red"]["bndbox"]
        # 1-based inclusive pixel indices: the pixels of the box are xmin-1 .. xmax-1.
        self.assert_red_inside(image, (int(box["xmin"]) - 1, int(box["ymin"]) - 1, int(box["xmax"]), int(box["ymax"])))
        self.assertEqual(objects["red"]["truncated"], "0")

        _, objects = by_name["plain.jpg"]
        self.assertNotIn("gone", objects)
        for label, truncated in (("inner", "0"), ("pixel", "0"), ("left", "1"), ("triangle", "1"), ("arch", "1")):
            self.assertEqual(objects[label]["truncated"], truncated, label)
            box = objects[label]["bndbox"]
            self.assertGreaterEqual(int(box["xmin"]), 1)
            self.assertLessEqual(int(box["xmax"]), PLAIN_SIZE[0])
            self.assertLessEqual(int(box["ymax"]), PLAIN_SIZE[1])

        segmentation = torchvision.datasets.VOCSegmentation(root, year="2012", image_set="train")
        self.assertEqual(len(segmentation), 2)
        for image, mask in segmentation:
            self.assertEqual(mask.size, image.size)
            self.assertEqual(mask.mode, "P")


class Coco(Export):
    def test_areas_and_boxes_are_those_of_the_clipped_outlines(self):
        out = os.path.join(self.work.name, "coco")
        self.export(out, "--format", "coco")
        with open(os.path.join(out, "annotations.json"), encoding="utf-8") as f:
            coco = json.load(f)
        names = {c["id"]: c["name"] for c in coco["categories"]}
        images = {i["id"]: i for i in coco["images"]}
        for entry in images.values():
            with Image.open(os.path.join(out, "images", entry["file_name"])) as pixels:
                self.assertEqual(pixels.size, (entry["width"], entry["height"]), entry["file_name"])
        seen = set()
        for a in coco["annotations"]:
            label = names[a["category_id"]]
            seen.add(label)
            segmentation = unary_union([Polygon(list(zip(p[0::2], p[1::2]))) for p in a["segmentation"]])
            width, height = images[a["image_id"]]["width"], images[a["image_id"]]["height"]
            self.assertTrue(shapely_box(0, 0, width, height).contains(segmentation), label)
            x, y, w, h = a["bbox"]
            self.assertEqual([round(v, 6) for v in (x, y, x + w, y + h)],
                             [round(v, 6) for v in segmentation.bounds], label)
            self.assertAlmostEqual(a["area"], segmentation.area, places=6, msg=label)
            if label == "red":
                with Image.open(os.path.join(out, "images", images[a["image_id"]]["file_name"])) as pixels:
                    self.assert_red_inside(pixels, (x, y, x + w, y + h))
            else:
                self.assertAlmostEqual(a["area"], clipped(label, *PLAIN_SIZE).area, places=6, msg=label)
        self.assertEqual(seen, {"red", "inner", "pixel", "left", "triangle", "arch"})
        areas = {names[a["category_id"]]: a["area"] for a in coco["annotations"]}
        self.assertEqual((areas["inner"], areas["pixel"], areas["triangle"]), (600, 1, 600))
        arch = [a for a in coco["annotations"] if names[a["category_id"]] == "arch"][0]
        self.assertEqual(len(arch["segmentation"]), 2, "the border cuts the arch in two")


class Yolo(Export):
    def read(self, out, task):
        with open(os.path.join(out, "data.yaml"), encoding="utf-8") as f:
            names = [line.split(": ", 1)[1].strip() for line in f if line.startswith("  ")]
        rows = {}
        for stem in ("turned", "plain"):
            with open(os.path.join(out, "labels", stem + ".txt"), encoding="utf-8") as f:
                for line in f:
                    fields = line.split()
                    rows.setdefault((stem, names[int(fields[0])]), []).append([float(v) for v in fields[1:]])
        return rows

    def test_segments_are_clipped_and_cut_into_pieces(self):
        out = os.path.join(self.work.name, "yolo_segment")
        report = self.export(out, "--format", "yolo", "--task", "segment")
        self.assertIn("converted: polygon: 1 shape in 1 file (cut into pieces by the image border)", report)
        rows = self.read(out, "segment")
        width, height = PLAIN_SIZE
        for label in ("triangle", "left", "arch"):
            pieces = [Polygon([(v[k] * width, v[k + 1] * height) for k in range(0, len(v), 2)])
                      for v in rows[("plain", label)]]
            expected = clipped(label, width, height)
            self.assertEqual(len(pieces), len(getattr(expected, "geoms", [expected])), label)
            self.assertAlmostEqual(unary_union(pieces).symmetric_difference(expected).area, 0, places=2, msg=label)
        self.assertNotIn(("plain", "gone"), rows)

    def test_boxes_land_on_the_upright_image(self):
        out = os.path.join(self.work.name, "yolo_detect")
        self.export(out, "--format", "yolo")
        rows = self.read(out, "detect")
        with Image.open(os.path.join(out, "images", "turned.jpg")) as image:
            self.assertEqual(image.size, (80, 120))
            (cx, cy, w, h), = rows[("turned", "red")]
            W, H = image.size
            self.assert_red_inside(image, ((cx - w / 2) * W, (cy - h / 2) * H, (cx + w / 2) * W, (cy + h / 2) * H))
        (cx, cy, w, h), = rows[("plain", "triangle")]
        width, height = PLAIN_SIZE
        self.assertEqual([round(v, 4) for v in ((cx - w / 2) * width, (cy - h / 2) * height,
                                                (cx + w / 2) * width, (cy + h / 2) * height)],
                         [round(v, 4) for v in clipped("triangle", width, height).bounds])


if __name__ == "__main__":
    unittest.main()
