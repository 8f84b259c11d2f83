#!/usr/bin/python3
"""Loads every label file of a folder into NumPy class images with the markora module.

    PYTHONPATH=build/release/python python3 examples/label_files_to_arrays.py FOLDER [--save OUT.npz]

Classes are numbered in order of first appearance over the files (0 is the background). Prints
one line per file with its size and the pixels of each class; with --save, writes the images, the
class names and the file names into one .npz archive.
"""

import argparse
import pathlib
import sys

import numpy as np

import markora


def load_class_images(folder):
    """(names of the files, class images as int32 arrays, class name -> value)."""
    classes = {"_background_": 0}
    names, images = [], []
    for path in sorted(pathlib.Path(folder).rglob("*.json")):
        try:
            label_file = markora.LabelFile(path)
            if label_file.image_data is None:
                raise ValueError("its image cannot be read")
            image = markora.img_data_to_arr(label_file.image_data)
            file_classes = dict(classes)
            for shape in label_file.shapes:
                file_classes.setdefault(shape["label"], len(file_classes))
            cls, _instances = markora.shapes_to_label(image.shape, label_file.shapes, file_classes)
        except (markora.LabelFileError, markora.CheckFailed, ValueError) as e:
            print("skipped {}: {}".format(path, e), file=sys.stderr)
            continue
        classes = file_classes
        names.append(str(path))
        images.append(cls)
    return names, images, classes


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", help="folder searched for label files (.json), sub-folders included")
    parser.add_argument("--save", metavar="OUT.npz", help="write the class images into this archive")
    args = parser.parse_args()

    names, images, classes = load_class_images(args.folder)
    by_value = sorted(classes, key=classes.get)
    for name, cls in zip(names, images):
        counts = np.bincount(cls.ravel(), minlength=len(classes))
        parts = ", ".join("{} {}".format(by_value[v], n) for v, n in enumerate(counts) if n and v)
        print("{}: {}x{} {}".format(name, cls.shape[1], cls.shape[0], parts or "no shapes"))
    if args.save:
        np.savez_compressed(args.save, files=np.array(names), classes=np.array(by_value),
                            **{"image_{}".format(i): cls for i, cls in enumerate(images)})
        print("wrote {} class images to {}".format(len(images), args.save))
    return 0 if names else 1


if __name__ == "__main__":
    sys.exit(main())
