"""The markora module against the fixtures of the C++ tests: same arrays, same files, the
right exceptions, NumPy dtypes and shapes."""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import numpy as np

import markora

from label_fixtures import DATASET, FIXTURES

LABEL_FILES = FIXTURES / "label_files"
EXIF = FIXTURES / "exif"


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = pathlib.Path(self._tmp.name)

    def tearDown(self):
        self._tmp.cleanup()


def rect(label, i, group=None):
    """A small rectangle in column block i, so that shapes of a table never overlap."""
    return {"label": label, "points": [[i * 4, 0], [i * 4 + 2, 2]], "group_id": group, "shape_type": "rectangle"}


class LabelFileTest(TempDirTest):
    def test_fields_are_python_values_in_file_order(self):
        lf = markora.LabelFile(LABEL_FILES / "canonical.json")
        self.assertEqual(lf.filename, str(LABEL_FILES / "canonical.json"))
        self.assertEqual(list(lf.flags.items()), [("night", True), ("blurry", False)])
        first, second = lf.shapes
        self.assertEqual(list(first), ["note", "score", "label", "points", "group_id", "shape_type", "flags"])
        self.assertEqual(first["label"], "猫")
        self.assertEqual(first["points"], [[1.5, 0.0], [2.0, 1.25]])
        self.assertEqual((first["group_id"], first["shape_type"], first["flags"]), (3, "rectangle", {"occluded": True}))
        self.assertEqual(second["label"], 'say "hi" \\ \n\t\x01')
        self.assertEqual(second["points"], [[1e-05, 1e16]])
        self.assertIsNone(second["group_id"])
        self.assertEqual(lf.image_path, "red_3x2.png")
        self.assertEqual(lf.image_data, (LABEL_FILES / "red_3x2.png").read_bytes())
        self.assertEqual(list(lf.other_data), ["extra", "last"])
        self.assertEqual(lf.other_data["extra"], {"nested": [1, "two", None]})
        self.assertEqual(lf.imagePath, lf.image_path)

    def test_a_loaded_file_saves_back_byte_for_byte(self):
        for name in ("canonical.json", "external.json"):
            shutil.copy(LABEL_FILES / name, self.dir / name)
            shutil.copy(LABEL_FILES / "red_3x2.png", self.dir / "red_3x2.png")
            lf = markora.LabelFile(self.dir / name)
            embedded = lf.image_data if name == "canonical.json" else None
            target = self.dir / ("again_" + name)
            lf.save(target, lf.shapes, lf.image_path, 2, 3, embedded, lf.other_data, lf.flags)
            self.assertEqual(lf.filename, str(target))
            self.assertEqual(target.read_bytes(), (LABEL_FILES / name).read_bytes(), name)

    def test_keypoints_come_as_a_float_array_and_an_int_array_and_save_back(self):
        visibility = [2, 1, 0] + [2] * 14
        points = [[0.0, 0.0] if v == 0 else [10.5 + i, 20.0 + 2 * i] for i, v in enumerate(visibility)]
        doc = {"version": "5.1.1", "flags": {}, "shapes": [
            {"label": "person", "points": points, "group_id": 2, "shape_type": "keypoints", "flags": {},
             "visibility": visibility}],
            "imagePath": "red_3x2.png", "imageData": None, "imageHeight": 2, "imageWidth": 3}
        shutil.copy(LABEL_FILES / "red_3x2.png", self.dir / "red_3x2.png")
        source = self.dir / "person.json"
        source.write_text(json.dumps(doc, indent=2))
        lf = markora.LabelFile(source)
        shape = lf.shapes[0]
        self.assertEqual(list(shape), ["label", "points", "group_id", "shape_type", "flags", "visibility"])
        self.assertEqual((shape["points"].shape, shape["points"].dtype), ((17, 2), np.float64))
        self.assertEqual((shape["visibility"].shape, shape["visibility"].dtype), ((17,), np.int64))
        np.testing.assert_array_equal(shape["points"], np.array(points))
        np.testing.assert_array_equal(shape["visibility"], np.array(visibility))
        target = self.dir / "again.json"
        lf.save(target, lf.shapes, lf.image_path, 2, 3, None, lf.other_data, lf.flags)
        self.assertEqual(json.loads(target.read_text())["shapes"], doc["shapes"])

    def test_missing_members_get_their_defaults_and_integers_read_as_floats(self):
        shutil.copy(LABEL_FILES / "integers.json", self.dir)
        shutil.copy(LABEL_FILES / "red_3x2.png", self.dir)
        lf = markora.LabelFile(str(self.dir / "integers.json"))
        self.assertEqual(lf.flags, {})
        self.assertEqual(lf.shapes, [{"label": "a", "points": [[10.0, 20.0]], "group_id": None,
                                      "shape_type": "polygon", "flags": {}}])
        self.assertEqual(lf.other_data, {})
        # A shape written from Python values comes out in the file's form, points as floats.
        entry = {"label": "b", "points": [[np.int64(1), np.float32(2.5)]], "group_id": np.int32(4),
                 "shape_type": "point", "flags": {}}
        markora.LabelFile().save(self.dir / "x.json", [entry], "red_3x2.png", 2, 3)
        self.assertIn('"group_id": 4,', (self.dir / "x.json").read_text())
        self.assertEqual(markora.LabelFile(self.dir / "x.json").shapes[0]["points"], [[1.0, 2.5]])

    def test_read_failures_raise_label_file_error_and_change_nothing(self):
        (self.dir / "bad.json").write_text('{"imagePath": ')
        (self.dir / "type.json").write_text('{"imagePath": "x.png", "imageData": "' +
                                            (LABEL_FILES / "canonical.json").read_text().split('"imageData": "')[1]
                                            .split('"')[0] + '", "shapes": [{"label": "a", "points": [], '
                                            '"shape_type": "hexagon"}]}')
        lf = markora.LabelFile(LABEL_FILES / "canonical.json")
        for name, message in (("absent.json", ""), ("bad.json", ""), ("type.json", "Unexpected shape_type: hexagon")):
            with self.assertRaises(markora.LabelFileError, msg=name) as caught:
                lf.load(self.dir / name)
            self.assertIn(message, str(caught.exception))
        self.assertEqual(lf.filename, str(LABEL_FILES / "canonical.json"))
        self.assertEqual(len(lf.shapes), 2)
        self.assertFalse(issubclass(markora.LabelFileError, AssertionError))

    def test_failed_writes_keep_the_old_file(self):
        target = self.dir / "keep.json"
        lf = markora.LabelFile()
        lf.save(target, [], "red_3x2.png", 2, 3)
        before = target.read_bytes()
        with self.assertRaises(markora.LabelFileError):
            lf.save(target, [], "red_3x2.png", 2, 3, b"no image")
        with self.assertRaises(markora.LabelFileError):
            lf.save(target, [], "red_3x2.png", 2, 3, None, {"imagePath": 1})
        with self.assertRaises(TypeError):
            lf.save(target, [{"label": "a", "points": {1, 2}}], "red_3x2.png", 2, 3)
        with self.assertRaises(markora.LabelFileError):
            lf.save(self.dir / "missing" / "dir.json", [], "red_3x2.png", 2, 3)
        self.assertEqual(target.read_bytes(), before)
        self.assertEqual(lf.filename, str(target))
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["keep.json"])

    def test_numpy_points_are_the_file_points_and_save_back_byte_for_byte(self):
        shutil.copy(LABEL_FILES / "canonical.json", self.dir / "canonical.json")
        shutil.copy(LABEL_FILES / "red_3x2.png", self.dir / "red_3x2.png")
        lf = markora.LabelFile(self.dir / "canonical.json")
        arrays = markora.LabelFile(self.dir / "canonical.json", points="numpy")
        for listed, shape in zip(lf.shapes, arrays.shapes):
            self.assertEqual(list(shape), list(listed))
            self.assertEqual((shape["points"].dtype, shape["points"].shape), (np.float64, (len(listed["points"]), 2)))
            self.assertEqual(shape["points"].tolist(), listed["points"])
            self.assertTrue(shape["points"].flags.writeable and shape["points"].flags.owndata)
        target = self.dir / "again.json"
        arrays.save(target, arrays.shapes, arrays.image_path, 2, 3, arrays.image_data, arrays.other_data, arrays.flags)
        self.assertEqual(target.read_bytes(), (LABEL_FILES / "canonical.json").read_bytes())
        # A shape without points is an empty 0 x 2 array, and an unknown form is refused.
        arrays.save(self.dir / "empty.json", [{"label": "a", "points": [], "shape_type": "linestrip"}], "red_3x2.png", 2, 3)
        empty = markora.LabelFile(self.dir / "empty.json", points="numpy").shapes[0]["points"]
        self.assertEqual((empty.dtype, empty.shape), (np.float64, (0, 2)))
        with self.assertRaises(ValueError):
            markora.LabelFile(self.dir / "empty.json", points="tuple")

    def test_every_kind_of_array_saves_as_its_tolist_would(self):
        shutil.copy(LABEL_FILES / "red_3x2.png", self.dir / "red_3x2.png")
        base = np.array([[0.1, 2.5], [1e-300, -3.0], [4000.123456789, 1 / 3]])
        arrays = {
            "float64": base,
            "a view across": np.ascontiguousarray(base.T).T,
            "every other row": np.repeat(base, 2, axis=0)[::2],
            "float32": base.astype(np.float32),
            "big-endian": base.astype(">f8"),
            "int64": np.array([[1, 2], [3, 4]]),
            "no points": np.zeros((0, 2)),
            "three dimensions": base.reshape(3, 1, 2),
        }
        for name, array in arrays.items():
            with self.subTest(name):
                points = array if array.ndim == 2 else base
                as_arrays = [{"label": "a", "points": points, "shape_type": "polygon", "flags": {}}]
                as_lists = [{"label": "a", "points": points.tolist(), "shape_type": "polygon", "flags": {}}]
                # Arrays elsewhere too: one of each kind, and a column as a flat vector.
                extra = {"array": array, "column": array[..., 0]}
                markora.LabelFile().save(self.dir / "arrays.json", as_arrays, "red_3x2.png", 2, 3, None, extra)
                markora.LabelFile().save(self.dir / "lists.json", as_lists, "red_3x2.png", 2, 3, None,
                                         {k: v.tolist() for k, v in extra.items()})
                self.assertEqual((self.dir / "arrays.json").read_bytes(), (self.dir / "lists.json").read_bytes())

    def test_the_collector_stays_out_of_loads_and_saves_and_its_state_comes_back(self):
        import gc
        shutil.copy(LABEL_FILES / "red_3x2.png", self.dir / "red_3x2.png")
        shapes = [{"label": "s%d" % (i % 7), "points": [[i, 1.5]] * 20, "shape_type": "polygon"} for i in range(3000)]
        markora.LabelFile().save(self.dir / "many.json", shapes, "red_3x2.png", 2, 3)
        (self.dir / "bad.json").write_text('{"imagePath": "red_3x2.png", "imageData": null, "shapes": [{"label": 1}]}')
        as_arrays = [dict(s, points=np.array(s["points"])) for s in shapes]
        calls = {
            "load lists": lambda: markora.LabelFile(self.dir / "many.json"),
            "load arrays": lambda: markora.LabelFile(self.dir / "many.json", points="numpy"),
            "save arrays": lambda: markora.LabelFile().save(self.dir / "again.json", as_arrays, "red_3x2.png", 2, 3),
        }
        threshold = gc.get_threshold()
        collections = []
        record = lambda phase, info: phase == "start" and collections.append(phase)  # noqa: E731
        try:
            for name, call in calls.items():
                # A collection at nearly every new container, were the collector not paused.
                gc.collect()
                gc.set_threshold(1)
                gc.callbacks.append(record)
                call()
                seen = len(collections)
                gc.callbacks.remove(record)
                gc.set_threshold(*threshold)
                collections.clear()
                # Thousands were the collector walking the load; a few start after the call.
                self.assertLess(seen, 100, name)
            for enabled in (True, False):
                (gc.enable if enabled else gc.disable)()
                markora.LabelFile(self.dir / "many.json")
                self.assertEqual(gc.isenabled(), enabled)
                with self.assertRaises(markora.LabelFileError):
                    markora.LabelFile(self.dir / "bad.json")
                self.assertEqual(gc.isenabled(), enabled)
        finally:
            gc.set_threshold(*threshold)
            gc.enable()

    def test_image_files_and_names(self):
        png = (LABEL_FILES / "red_3x2.png").read_bytes()
        shutil.copy(LABEL_FILES / "red_3x2.png", self.dir / "red.jpg")
        self.assertTrue(markora.load_image_file(self.dir / "red.jpg").startswith(b"\xff\xd8"))
        self.assertEqual(markora.img_data_to_arr(markora.LabelFile.load_image_file(LABEL_FILES / "red_3x2.png")).shape,
                         (2, 3, 3))
        self.assertIsNone(markora.load_image_file(self.dir / "absent.png"))
        for name, expected in (("a.JSON", True), ("a.json.bak", False), (".json", False), ("dir/x.json", True)):
            self.assertEqual(markora.LabelFile.is_label_file(name), expected, name)
        import base64
        self.assertEqual(markora.LabelFile._check_image_height_and_width(base64.b64encode(png).decode(), 100, None),
                         (2, None))


class ImageHelpersTest(TempDirTest):
    def test_arrays_have_the_images_type_and_shape(self):
        red = markora.img_data_to_arr((LABEL_FILES / "red_3x2.png").read_bytes())
        self.assertEqual((red.dtype, red.shape), (np.uint8, (2, 3, 3)))
        self.assertTrue((red == [255, 0, 0]).all())
        small = markora.img_data_to_arr((DATASET / "small.png").read_bytes())  # a palette PNG
        self.assertEqual((small.dtype, small.ndim), (np.uint8, 2))

    def test_base64_round_trip_in_the_line_broken_form(self):
        rng = np.random.default_rng(3)
        arr = rng.integers(0, 256, (37, 51, 3), dtype=np.uint8)
        for given in (arr, arr[:, ::2], np.asfortranarray(arr)):  # contiguous, strided, column-major
            b64 = markora.img_arr_to_b64(given)
            self.assertIsInstance(b64, bytes)
            self.assertTrue(b64.endswith(b"\n"))
            self.assertTrue(all(len(line) <= 76 for line in b64.split(b"\n")))
            np.testing.assert_array_equal(markora.img_b64_to_arr(b64), given)
            np.testing.assert_array_equal(markora.img_b64_to_arr(b64.decode()), given)
            np.testing.assert_array_equal(markora.img_data_to_arr(markora.img_arr_to_data(given)), given)
        with self.assertRaises(TypeError):
            markora.img_arr_to_b64(np.zeros((2, 2), np.int64))

    def test_every_exif_orientation_turns_upright(self):
        upright = markora.apply_exif_orientation((EXIF / "orientation_1.png").read_bytes())
        self.assertEqual(upright.shape[:2], (32, 48))
        for o in range(1, 10):
            data = (EXIF / "orientation_{}.png".format(o)).read_bytes()
            self.assertEqual(markora.exif_orientation(data), o)
            if o <= 8:
                np.testing.assert_array_equal(markora.apply_exif_orientation(data), upright, "orientation %d" % o)
        self.assertIsNone(markora.exif_orientation((EXIF / "no_exif.png").read_bytes()))
        stored = markora.img_data_to_arr((EXIF / "orientation_6.png").read_bytes())
        np.testing.assert_array_equal(markora.apply_orientation(stored, 6), upright)
        np.testing.assert_array_equal(markora.apply_orientation(stored, None), stored)


class ShapeToMaskTest(unittest.TestCase):
    def test_discs_hold_exactly_the_pixels_within_the_radius(self):
        y, x = np.mgrid[0:21, 0:23]
        for shape_type, points, point_size, radius in (("point", [[10, 10]], 5, 5), ("point", [[10, 10]], 2, 2),
                                                        ("circle", [[11, 9], [11, 16]], 5, 7),
                                                        ("circle", [[1, 2], [1, 8]], 5, 6)):
            mask = markora.shape_to_mask((21, 23, 3), points, shape_type, point_size=point_size)
            self.assertEqual((mask.dtype, mask.shape), (np.bool_, (21, 23)))
            cx, cy = points[0]
            np.testing.assert_array_equal(mask, (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2,
                                          "%s %s" % (shape_type, points))

    def test_rectangles_polygons_and_lines(self):
        forward = markora.shape_to_mask((20, 20), [[3, 4], [9, 7]], "rectangle")
        backward = markora.shape_to_mask([20, 20], np.array([[9, 7], [3, 4]]), "rectangle")
        self.assertEqual(forward.sum(), 28)
        np.testing.assert_array_equal(forward, backward)
        self.assertTrue(forward[4, 3] and forward[7, 9] and not forward[8, 9])
        square = markora.shape_to_mask((10, 10), [[2, 2], [6, 2], [6, 6], [2, 6]])
        self.assertEqual(square.sum(), 25)
        self.assertEqual(square[2:7, 2:7].sum(), 25)
        line = markora.shape_to_mask((30, 40), [[5, 15], [35, 15]], "line")
        self.assertIn(line[:, 20].sum(), (10, 11))
        self.assertEqual(markora.shape_to_mask((30, 40), [[5, 15], [35, 15]], "line", line_width=1)[:, 20].sum(), 1)
        self.assertEqual(markora.shape_to_mask((30, 40), [], "linestrip").sum(), 0)

    def test_point_counts_that_do_not_fit_fail_the_check_with_the_types_message(self):
        table = (("circle", 1, "Shape of shape_type=circle must have 2 points"),
                 ("rectangle", 3, "Shape of shape_type=rectangle must have 2 points"),
                 ("line", 3, "Shape of shape_type=line must have 2 points"),
                 ("point", 2, "Shape of shape_type=point must have 1 points"),
                 ("polygon", 2, "Polygon must have points more than 2"),
                 (None, 0, "Polygon must have points more than 2"))
        for shape_type, count, message in table:
            with self.assertRaises(markora.CheckFailed, msg=shape_type) as caught:
                markora.shape_to_mask((10, 10), [[i, i] for i in range(count)], shape_type)
            self.assertEqual(str(caught.exception), message)
            self.assertIsInstance(caught.exception, AssertionError)
        with self.assertRaises(ValueError):
            markora.shape_to_mask((10, 10), [[1, 2, 3]], "point")
        with self.assertRaises(ValueError):
            markora.shape_to_mask((10,), [[1, 2]], "point")

    def test_an_unknown_shape_type_is_refused_as_export_refuses_it(self):
        square = [[2, 2], [6, 2], [6, 6], [2, 6]]
        with self.assertRaises(ValueError) as caught:
            markora.shape_to_mask((10, 10), square, "blob")
        self.assertEqual(str(caught.exception), "Unexpected shape_type: blob")
        with self.assertRaises(ValueError) as caught:
            markora.shapes_to_label((10, 10), [dict(rect("cat", 0), shape_type="blob")], {"cat": 1})
        self.assertEqual(str(caught.exception), "Unexpected shape_type: blob")


class ShapesToLabelTest(TempDirTest):
    def test_instances_by_first_appearance_of_label_and_group(self):
        table = [("cat", None, 1), ("cat", None, 2), ("cat", 1, 3), ("dog", 1, 4),
                 ("cat", 1, 3), ("dog", "a", 5), ("dog", 1, 4), ("cat", 2, 6)]
        shapes = [rect(label, i, group) for i, (label, group, _) in enumerate(table)]
        lone = rect("cat", len(table))
        del lone["group_id"]
        shapes.append(lone)
        cls, ins = markora.shapes_to_label((4, 40), shapes, {"_background_": 0, "cat": 1, "dog": 7})
        for arr in (cls, ins):
            self.assertEqual((arr.dtype, arr.shape), (np.int32, (4, 40)))
        self.assertEqual([ins[1, i * 4 + 1] for i in range(len(table))], [t[2] for t in table])
        self.assertEqual([cls[1, i * 4 + 1] for i in range(len(table))], [1 if t[0] == "cat" else 7 for t in table])
        self.assertEqual(ins[1, 33], 7)
        self.assertEqual((cls[3, 1], ins[3, 1]), (0, 0))
        self.assertFalse(cls.flags.owndata, "the array shares the library's memory")

    def test_refuses_missing_labels_malformed_shapes_and_bad_point_counts(self):
        with self.assertRaises(KeyError):
            markora.shapes_to_label((4, 4), [rect("cat", 0)], {"dog": 1})
        for bad in ({"points": [[0, 0]]}, {"label": 3, "points": [[0, 0]]}, {"label": "cat"},
                    {"label": "cat", "points": [[1]]}, 1):
            with self.assertRaises(ValueError, msg=repr(bad)):
                markora.shapes_to_label((4, 4), [bad], {"cat": 1})
        with self.assertRaises(markora.CheckFailed) as caught:
            markora.shapes_to_label((4, 4), [rect("cat", 0), dict(rect("cat", 0), shape_type="polygon")], {"cat": 1})
        self.assertEqual(str(caught.exception), "Polygon must have points more than 2")

    def test_the_street_fixture_gives_the_exported_label_images(self):
        """shapes_to_label + lblsave from Python write the files markora-dataset export writes at
        lblsave's zlib level (6); at any other level the pixels are the same."""
        exe = os.environ.get("MARKORA_DATASET_EXE")
        if not exe:
            self.skipTest("MARKORA_DATASET_EXE names the built markora-dataset")
        subprocess.run([exe, "export", str(DATASET / "street.json"), "--out", str(self.dir / "cli"),
                        "--png-level", "6"], check=True, stdout=subprocess.DEVNULL)
        lf = markora.LabelFile(DATASET / "street.json")
        img = markora.img_data_to_arr(lf.image_data)
        values = {"_background_": 0, "car": 1, "person": 2}
        cls, ins = markora.shapes_to_label(img.shape, lf.shapes, values)
        self.assertEqual((cls[20, 10], ins[20, 10], cls[15, 30], ins[15, 30], cls[2, 8], ins[2, 8]), (1, 1, 2, 2, 1, 3))
        for name, lbl in (("class.png", cls), ("instance.png", ins)):
            written = markora.lblsave(self.dir / name, lbl)
            self.assertEqual(pathlib.Path(written).read_bytes(), (self.dir / "cli" / "street" / name).read_bytes(), name)
        exported = markora.export_label_images(DATASET / "street.json", self.dir / "api", {"_background_": 0},
                                               png_level=6)
        self.assertEqual(exported, values)
        for name in ("image.png", "class.png", "instance.png", "labels.txt"):
            self.assertEqual((self.dir / "api" / "street" / name).read_bytes(),
                             (self.dir / "cli" / "street" / name).read_bytes())
        markora.export_label_images(DATASET / "street.json", self.dir / "fast", {"_background_": 0})
        for name in ("class.png", "instance.png"):
            fast = markora.img_data_to_arr((self.dir / "fast" / "street" / name).read_bytes())
            np.testing.assert_array_equal(fast, markora.img_data_to_arr((self.dir / "cli" / "street" / name).read_bytes()))
        for bad in (-1, 10):
            with self.assertRaises(ValueError):
                markora.export_label_images(DATASET / "street.json", self.dir / "bad", {"_background_": 0}, png_level=bad)

    def test_deprecated_form_numbers_labels_after_the_background(self):
        shapes = [rect("cat", 0), rect("dog", 1), rect("cat", 2)]
        cls, values = markora.markora_shapes_to_label((4, 12, 3), shapes)
        self.assertEqual(values, {"_background_": 0, "cat": 1, "dog": 2})
        self.assertEqual((cls[1, 1], cls[1, 5], cls[1, 9], cls[3, 3]), (1, 2, 1, 0))

    def test_the_gil_is_released_while_the_library_works(self):
        rng = np.random.default_rng(1)
        shapes = [{"label": "a", "points": (rng.random((20, 2)) * [2000, 1500]).tolist()} for _ in range(300)]
        done = threading.Event()
        timing = {}

        def work():
            start = time.perf_counter()
            for _ in range(3):
                markora.shapes_to_label((1500, 2000), shapes, {"a": 1})
            timing["duration"] = time.perf_counter() - start
            done.set()

        stamps = []
        thread = threading.Thread(target=work)
        thread.start()
        while not done.is_set():
            stamps.append(time.perf_counter())
            time.sleep(0.001)
        thread.join()
        longest_pause = max(b - a for a, b in zip(stamps, stamps[1:]))
        self.assertLess(longest_pause, timing["duration"] / 2,
                        "this thread stood still while shapes_to_label ran: the GIL was held")


class MasksToBboxesTest(unittest.TestCase):
    def test_boxes_with_exclusive_ends(self):
        first = np.zeros((10, 12), bool)
        first[3, 7] = True
        second = markora.shape_to_mask((10, 12), [[2, 1], [9, 5]], "rectangle")
        boxes = markora.masks_to_bboxes(np.stack([first, second]))
        self.assertEqual(boxes.dtype, np.float32)
        np.testing.assert_array_equal(boxes, [[3, 7, 4, 8], [1, 2, 6, 10]])
        empty = markora.masks_to_bboxes(np.zeros((0, 10, 12), bool))
        self.assertEqual((empty.dtype, empty.shape), (np.float32, (0, 4)))

    def test_refuses_wrong_dimensions_and_element_types(self):
        table = ((np.ones((4, 4), bool), "masks.ndim must be 3, but it is 2"),
                 (np.ones((1, 4, 4, 1), bool), "masks.ndim must be 3, but it is 4"),
                 (np.ones((1, 4, 4), np.uint8), "masks.dtype must be bool type, but it is uint8"),
                 (np.ones((1, 4, 4)), "masks.dtype must be bool type, but it is float64"),
                 (np.zeros((1, 4, 4), bool), "mask 0 has no true pixel, so it has no box"))
        for masks, message in table:
            with self.assertRaises(ValueError) as caught:
                markora.masks_to_bboxes(masks)
            self.assertEqual(str(caught.exception), message)


class LblsaveTest(TempDirTest):
    def test_names_palette_and_range(self):
        lbl = np.zeros((2, 3), np.int32)
        for given, written in (("out", "out.png"), ("out.png", "out.png"), ("out.PNG", "out.PNG.png")):
            self.assertEqual(markora.lblsave(self.dir / given, lbl), str(self.dir / written))
        values = np.array([[-1, 0, 1], [2, 130, 254]])  # int64, NumPy's default
        name = markora.lblsave(str(self.dir / "lbl"), values)
        indices = markora.img_data_to_arr(pathlib.Path(name).read_bytes())
        np.testing.assert_array_equal(indices, [[255, 0, 1], [2, 130, 254]])
        before = pathlib.Path(name).read_bytes()
        for bad in (255, -2, 2 ** 40, -2 ** 40):
            with self.assertRaises(ValueError) as caught:
                markora.lblsave(self.dir / "lbl", np.array([[0, bad]]))
            self.assertEqual(str(caught.exception), "[{}] Cannot save the pixel-wise class label as PNG. "
                                                    "Please consider using the .npy format.".format(name))
        self.assertEqual(pathlib.Path(name).read_bytes(), before)

    def test_colormap(self):
        cmap = markora.label_colormap()
        self.assertEqual((cmap.dtype, cmap.shape), (np.uint8, (256, 3)))
        self.assertEqual(cmap[0].tolist(), [0, 0, 0])
        self.assertEqual(cmap[1].tolist(), [128, 0, 0])
        with self.assertRaises(ValueError):
            cmap[0, 0] = 1


class AssertLabelfileSanityTest(TempDirTest):
    def test_good_and_broken_fixtures(self):
        self.assertIsNone(markora.assert_labelfile_sanity(DATASET / "street.json"))
        self.assertIsNone(markora.assert_labelfile_sanity(str(DATASET / "embedded.json")))
        with self.assertRaises(markora.CheckFailed) as caught:
            markora.assert_labelfile_sanity(DATASET / "broken_size.json")
        self.assertEqual(caught.exception.args, (), "the check's own failures carry no message")
        self.assertEqual(str(caught.exception), caught.exception.reason)
        self.assertTrue(caught.exception.reason.startswith("image size mismatch"))
        with self.assertRaises(AssertionError):
            markora.assert_labelfile_sanity(self.dir / "absent.json")
        self.assertEqual(markora.check_reason(self.dir / "absent.json"), "file not found")

    def test_a_missing_size_key_raises_key_error_naming_it(self):
        data = json.loads((DATASET / "street.json").read_text())
        shutil.copy(DATASET / "street.png", self.dir)
        for key in ("imageHeight", "imageWidth"):
            (self.dir / "x.json").write_text(json.dumps({k: v for k, v in data.items() if k != key}))
            with self.assertRaises(KeyError) as caught:
                markora.assert_labelfile_sanity(self.dir / "x.json")
            self.assertEqual(caught.exception.args, (key,))
            self.assertEqual(markora.check_reason(self.dir / "x.json"), "missing key " + key)


class ExampleScriptTest(TempDirTest):
    def test_loads_a_folder_into_class_images(self):
        for name in ("street.json", "street.png", "embedded.json", "bad_polygon.json"):
            shutil.copy(DATASET / name, self.dir)
        script = pathlib.Path(__file__).parents[2] / "examples" / "label_files_to_arrays.py"
        run = subprocess.run([sys.executable, str(script), str(self.dir), "--save", str(self.dir / "out.npz")],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("skipped {}: Polygon must have points more than 2".format(self.dir / "bad_polygon.json"),
                      run.stderr)
        archive = np.load(self.dir / "out.npz")
        self.assertEqual(archive["classes"].tolist(), ["_background_", "tree", "person", "car"])
        self.assertEqual(archive["files"].tolist(), [str(self.dir / "embedded.json"), str(self.dir / "street.json")])
        street = archive["image_1"]
        self.assertEqual((street.dtype, street.shape, street[20, 10], street[15, 30]), (np.int32, (30, 40), 3, 2))


if __name__ == "__main__":
    unittest.main()
