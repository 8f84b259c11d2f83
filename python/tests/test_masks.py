"""Mask shapes from Python: shape["mask"] is a NumPy bool array of the box, saved back as the
file's 1-bit PNG and drawn exactly by shapes_to_label."""

import json
import pathlib
import tempfile
import unittest

import numpy as np

import markora


def blob(height, width, seed):
    """Random discs and specks: a shape no rasteriser gives by accident."""
    rng = np.random.default_rng(seed)
    yy, xx = np.mgrid[0:height, 0:width]
    mask = np.zeros((height, width), bool)
    for _ in range(3):
        cy, cx, r = rng.integers(0, height), rng.integers(0, width), rng.integers(2, max(3, min(height, width) // 3))
        mask |= (yy - cy) ** 2 + (xx - cx) ** 2 <= r * r
    mask[rng.integers(0, height, 15), rng.integers(0, width, 15)] = True
    return mask


class MaskTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = pathlib.Path(self._tmp.name)

    def tearDown(self):
        self._tmp.cleanup()

    def mask_shape(self, pixels, x, y, label="tree"):
        h, w = pixels.shape
        return {"label": label, "points": [[float(x), float(y)], [float(x + w), float(y + h)]], "group_id": None, "shape_type": "mask",
                "flags": {}, "mask": pixels}

    def test_saved_and_loaded_as_a_bool_array_of_the_box(self):
        pixels = blob(37, 53, 1)
        path = self.dir / "a.json"
        markora.LabelFile().save(path, [self.mask_shape(pixels, 4, 6)], "a.png", 60, 80,
                                image_data=markora.img_arr_to_data(np.zeros((60, 80), np.uint8)))
        written = json.loads(path.read_text())["shapes"][0]
        self.assertEqual(list(written), ["label", "points", "group_id", "shape_type", "flags", "mask"])
        self.assertIsInstance(written["mask"], str)

        shape = markora.LabelFile(path).shapes[0]
        self.assertEqual(shape["shape_type"], "mask")
        self.assertEqual((shape["mask"].dtype, shape["mask"].shape), (np.dtype(bool), (37, 53)))
        np.testing.assert_array_equal(shape["mask"], pixels)
        self.assertEqual(shape["points"], [[4.0, 6.0], [57.0, 43.0]])

        before = path.read_bytes()
        loaded = markora.LabelFile(path)
        markora.LabelFile().save(path, loaded.shapes, "a.png", 60, 80, image_data=loaded.image_data)
        self.assertEqual(path.read_bytes(), before)

    def test_an_array_that_does_not_fit_its_box_is_refused(self):
        shape = self.mask_shape(blob(10, 10, 2), 0, 0)
        shape["points"][1] = [11, 10]
        with self.assertRaises(ValueError):
            markora.LabelFile().save(self.dir / "b.json", [shape], "a.png", 20, 20)
        self.assertFalse((self.dir / "b.json").exists())

    def test_shapes_to_label_takes_the_pixels(self):
        pixels = blob(20, 30, 3)
        shapes = [{"label": "road", "points": [[0, 0], [39, 29]], "shape_type": "rectangle"},
                  self.mask_shape(pixels, 5, 8)]
        expected = np.ones((30, 40), np.int32)
        expected[8:28, 5:35][pixels] = 2
        for given in (shapes, [dict(s, group_id="g") for s in shapes]):  # the fast form and the JSON form
            cls, ins = markora.shapes_to_label((30, 40), given, {"_background_": 0, "road": 1, "tree": 2})
            np.testing.assert_array_equal(cls, expected)
            np.testing.assert_array_equal(ins, expected)


if __name__ == "__main__":
    unittest.main()
