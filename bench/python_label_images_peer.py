#!/usr/bin/python3
"""The label-image export as a plain Python script would do it, with PIL and NumPy only: for each
label file, OUT/<name>/image.png, class.png, instance.png (palette PNGs in the label colours) and
labels.txt, class values in order of first appearance over the run. It is the peer that
markora-dataset export is measured against (bench/dataset_label_images_bench.cpp).

    /usr/bin/python3 bench/python_label_images_peer.py FILE.json... --out DIR [--png-level N]

Without --png-level, PIL writes at its default zlib level, as a script that just calls save() does.
"""

import argparse
import base64
import io
import json
import math
import os
import pathlib
import sys
import uuid

import numpy as np
from PIL import Image, ImageDraw, ImageOps


def label_colormap():
    """256 colours: the low bits of the value become the high bits of R, G and B."""
    cmap = np.zeros((256, 3), dtype=np.uint8)
    for i in range(256):
        r = g = b = 0
        c = i
        for bit in range(7, -1, -1):
            if not c:
                break
            r |= (c & 1) << bit
            g |= ((c >> 1) & 1) << bit
            b |= ((c >> 2) & 1) << bit
            c >>= 3
        cmap[i] = (r, g, b)
    return cmap


PALETTE = label_colormap().flatten().tolist()


def load_image(label_path, data):
    if data.get("imageData"):
        return Image.open(io.BytesIO(base64.b64decode(data["imageData"])))
    image = Image.open(label_path.parent / data["imagePath"])
    return ImageOps.exif_transpose(image)


def shape_to_mask(size, points, shape_type, line_width=10, point_size=5):
    mask = Image.new("L", (size[1], size[0]), 0)
    draw = ImageDraw.Draw(mask)
    xy = [tuple(p) for p in points]
    if shape_type == "circle":
        (cx, cy), (px, py) = xy
        r = math.hypot(cx - px, cy - py)
        draw.ellipse([cx - r, cy - r, cx + r, cy + r], outline=1, fill=1)
    elif shape_type == "rectangle":
        draw.rectangle([min(xy[0][0], xy[1][0]), min(xy[0][1], xy[1][1]),
                        max(xy[0][0], xy[1][0]), max(xy[0][1], xy[1][1])], outline=1, fill=1)
    elif shape_type in ("line", "linestrip"):
        draw.line(xy=xy, fill=1, width=line_width)
    elif shape_type == "point":
        cx, cy = xy[0]
        draw.ellipse([cx - point_size, cy - point_size, cx + point_size, cy + point_size], outline=1, fill=1)
    else:
        draw.polygon(xy=xy, outline=1, fill=1)
    return np.array(mask, dtype=bool)


def shapes_to_label(size, shapes, labels):
    cls = np.zeros(size[:2], dtype=np.int32)
    ins = np.zeros(size[:2], dtype=np.int32)
    instances = []
    for shape in shapes:
        group = shape.get("group_id")
        key = (shape["label"], uuid.uuid1() if group is None else group)
        if key not in instances:
            instances.append(key)
        mask = shape_to_mask(size[:2], shape["points"], shape.get("shape_type"))
        cls[mask] = labels[shape["label"]]
        ins[mask] = instances.index(key) + 1
    return cls, ins


def save_png(image, path, level):
    if level is None:
        image.save(path)
    else:
        image.save(path, compress_level=level)


def lblsave(path, lbl, level):
    image = Image.fromarray(lbl.astype(np.uint8), mode="P")
    image.putpalette(PALETTE)
    save_png(image, path, level)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("files", nargs="+")
    parser.add_argument("--out", required=True)
    parser.add_argument("--png-level", type=int)
    args = parser.parse_args()
    labels = {"_background_": 0}
    for name in args.files:
        path = pathlib.Path(name)
        data = json.loads(path.read_text(encoding="utf-8"))
        image = load_image(path, data)
        for shape in data["shapes"]:
            labels.setdefault(shape["label"], len(labels))
        size = (image.height, image.width)
        cls, ins = shapes_to_label(size, data["shapes"], labels)
        folder = pathlib.Path(args.out) / path.stem
        os.makedirs(folder, exist_ok=True)
        save_png(image, folder / "image.png", args.png_level)
        lblsave(folder / "class.png", cls, args.png_level)
        lblsave(folder / "instance.png", ins, args.png_level)
        with open(folder / "labels.txt", "w", encoding="utf-8") as f:
            for name_, value in sorted(labels.items(), key=lambda item: item[1]):
                f.write("{} {}\n".format(value, name_))
        print("ok", name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
