"""What the Python tests share: where the fixtures are, the built markora-dataset, and small
label files made in the test."""

import os
import pathlib

FIXTURES = pathlib.Path(os.environ.get("MARKORA_FIXTURES", pathlib.Path(__file__).parents[2] / "tests" / "fixtures"))
DATASET = FIXTURES / "dataset"
EXE = os.environ.get("MARKORA_DATASET_EXE")


def shape(label, points, shape_type="rectangle", group=None):
    return {"label": label, "points": points, "group_id": group, "shape_type": shape_type, "flags": {}}


def label_file(shapes):
    return {"version": "5.1.1", "flags": {}, "shapes": shapes, "imagePath": "street.png", "imageData": None,
            "imageHeight": 30, "imageWidth": 40}


def tree(folder):
    """Every file under folder: relative path -> bytes (data.yaml's own folder named ROOT)."""
    folder = pathlib.Path(folder)

    def contents(p):
        data = p.read_bytes()
        return data.replace(bytes(folder.absolute()), b"ROOT") if p.name == "data.yaml" else data

    return {str(p.relative_to(folder)): contents(p) for p in sorted(folder.rglob("*")) if p.is_file()}
