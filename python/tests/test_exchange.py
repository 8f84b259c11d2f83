"""The exchange formats from Python write what markora-dataset writes, and return its report."""

import json
import pathlib
import shutil
import subprocess
import tempfile
import threading
import unittest

import markora

from label_fixtures import DATASET, EXE, label_file, shape, tree


@unittest.skipUnless(EXE, "MARKORA_DATASET_EXE names the built markora-dataset")
class ExchangeTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = pathlib.Path(self._tmp.name)
        data = self.dir / "data"
        data.mkdir()
        for name in ("street.json", "street.png", "embedded.json", "bad_polygon.json", "labels.txt"):
            shutil.copy(DATASET / name, data)
        # A group of two polygons, a line (dropped without a line width), a point, a polygon of two
        # points (dropped) and a file that fails for its missing image.
        (data / "b_lines.json").write_text(json.dumps(label_file(
            [shape("road", [[0, 29], [39, 29]], "line"),
             shape("car", [[3, 3], [9, 3], [9, 9]], "polygon", group=2),
             shape("car", [[12, 3], [19, 3], [19, 9]], "polygon", group=2)])))
        (data / "c_points.json").write_text(json.dumps(label_file([shape("sign", [[30, 4]], "point")])))
        missing = label_file([shape("car", [[3, 3], [9, 3], [9, 9]], "polygon")])
        missing["imagePath"] = "missing.png"
        (data / "d_missing.json").write_text(json.dumps(missing))
        self.files = [str(data / n) for n in ("street.json", "embedded.json", "b_lines.json", "c_points.json",
                                              "bad_polygon.json", "d_missing.json")]

    def tearDown(self):
        self._tmp.cleanup()

    def cli(self, *args):
        run = subprocess.run([EXE, *args], capture_output=True, text=True)
        return run.returncode, run.stdout

    def test_exports_equal_the_command_byte_for_byte_with_its_report(self):
        cases = [
            ("coco", markora.export_coco, {}, []),
            ("coco", markora.export_coco, {"line_width": 2.0, "labels": str(self.dir / "data" / "labels.txt")},
             ["--line-width", "2", "--labels", str(self.dir / "data" / "labels.txt")]),
            ("voc", markora.export_voc, {}, []),
            ("yolo", markora.export_yolo, {"task": "segment", "jobs": 2}, ["--task", "segment", "--jobs", "2"]),
        ]
        for format_name, function, kwargs, args in cases:
            with self.subTest(format=format_name, args=args):
                one, other = str(self.dir / "cli"), str(self.dir / "py")
                status, printed = self.cli("export", "--format", format_name, *self.files, "--out", one, *args)
                report = function(self.files, other, **kwargs)
                self.assertEqual(report["text"], printed)
                self.assertEqual(report["exit_status"], status)
                self.assertEqual(tree(other), tree(one))
                shutil.rmtree(one)
                shutil.rmtree(other)

    def test_the_report_says_what_was_dropped_and_which_files_failed(self):
        report = markora.export_coco(self.files, self.dir / "out")
        self.assertEqual(report["exit_status"], 1)
        self.assertEqual(report["title"], "coco export")
        self.assertEqual(report["files_written"], 5)
        dropped = {(e["shape_type"], e["shapes"], frozenset(e["files"])) for e in report["entries"]
                   if e["reason"] == "dropped"}
        f = self.files
        self.assertEqual(dropped, {("line", 1, frozenset([f[2]])), ("linestrip", 1, frozenset([f[0]])),
                                   ("point", 2, frozenset([f[1], f[3]])), ("polygon", 1, frozenset([f[4]]))})
        self.assertEqual([f for f, _ in report["failures"]], [self.files[5]])
        annotations = json.loads((self.dir / "out" / "annotations.json").read_text())
        lines_image = next(i["id"] for i in annotations["images"] if i["file_name"].startswith("b_lines."))
        group = [a["segmentation"] for a in annotations["annotations"] if a["image_id"] == lines_image]
        self.assertEqual([len(g) for g in group], [2], "two polygons of one group are one annotation")
        # The same report passed through merge_exchange_reports comes back whole.
        again = markora.merge_exchange_reports([report])
        self.assertEqual(again, report)

    def test_progress_is_called_per_file_and_cancels(self):
        calls = []
        report = markora.export_coco(self.files[:4], self.dir / "out", jobs=2,
                                     progress=lambda done, total: calls.append((done, total)))
        self.assertEqual(calls, [(1, 4), (2, 4), (3, 4), (4, 4)])
        self.assertFalse(report["cancelled"])

        report = markora.export_coco(self.files[:4], self.dir / "cancelled", progress=lambda done, total: done < 2)
        self.assertTrue(report["cancelled"])
        self.assertEqual(report["exit_status"], 1)
        self.assertFalse((self.dir / "cancelled" / "annotations.json").exists())

        def fails(done, total):
            raise KeyError("from the callback")
        with self.assertRaises(KeyError):
            markora.export_coco(self.files[:4], self.dir / "raised", progress=fails)

    def test_other_threads_run_while_an_export_works(self):
        ticks = []
        stop = threading.Event()

        def tick():
            while not stop.is_set():
                ticks.append(1)
                stop.wait(0.001)
        thread = threading.Thread(target=tick)
        thread.start()
        seen = []
        markora.export_coco(self.files * 1, self.dir / "out", jobs=1, progress=lambda d, t: seen.append(len(ticks)))
        stop.set()
        thread.join()
        self.assertGreater(seen[-1], seen[0], "the ticking thread stood still: the GIL was held")

    def test_imports_and_merge_equal_the_command(self):
        exported = self.dir / "exported"
        markora.export_coco(self.files[:4], exported, shard=(1, 2))
        markora.export_coco(self.files[:4], exported, shard=(2, 2))
        shards = sorted(str(p) for p in exported.glob("annotations-*-of-2.json"))
        self.assertEqual(len(shards), 2)
        self.cli("merge-coco", *shards, "--out", str(self.dir / "cli.json"))
        self.assertIsNone(markora.merge_coco(shards, self.dir / "py.json"))
        self.assertEqual((self.dir / "py.json").read_bytes(), (self.dir / "cli.json").read_bytes())
        whole = markora.export_coco(self.files[:4], self.dir / "whole")
        self.assertEqual(json.loads((self.dir / "py.json").read_text()),
                         json.loads((self.dir / "whole" / "annotations.json").read_text()))
        self.assertEqual(whole["exit_status"], 3)

        markora.export_voc(self.files[:4], self.dir / "voc")
        markora.export_yolo(self.files[:4], self.dir / "yolo", task="segment")
        imports = [("coco", markora.import_coco, self.dir / "py.json", {"images": str(exported / "images")},
                    ["--images", str(exported / "images")]),
                   ("voc", markora.import_voc, self.dir / "voc", {}, []),
                   ("yolo", markora.import_yolo, self.dir / "yolo", {"with_image_data": True}, ["--with-image-data"])]
        for format_name, function, source, kwargs, args in imports:
            with self.subTest(format=format_name):
                status, printed = self.cli("import", "--format", format_name, str(source), "--out",
                                           str(self.dir / "cli-import"), *args)
                report = function(source, self.dir / "py-import", **kwargs)
                self.assertEqual((report["exit_status"], report["text"]), (status, printed))
                self.assertEqual(sorted(tree(self.dir / "py-import")), sorted(tree(self.dir / "cli-import")))
                self.assertEqual(len(list((self.dir / "py-import").glob("*.json"))), 4)
                shutil.rmtree(self.dir / "cli-import")
                shutil.rmtree(self.dir / "py-import")

    def test_bad_arguments_raise_python_exceptions(self):
        out = self.dir / "out"
        with self.assertRaises(TypeError):
            markora.export_coco(self.files[0], out)  # one path, not a list
        with self.assertRaises(ValueError):
            markora.export_yolo(self.files, out, task="classify")
        with self.assertRaises(ValueError):
            markora.export_coco(self.files, out, shard=(3, 2))
        with self.assertRaises(ValueError):
            markora.export_coco(self.files, out, line_width=0)
        with self.assertRaises(RuntimeError):
            markora.export_coco(self.files, out, labels=self.dir / "absent.txt")
        with self.assertRaises(RuntimeError):
            markora.import_coco(self.dir / "absent.json", out)
        with self.assertRaises(RuntimeError):
            markora.merge_coco([self.files[0]], out / "all.json")  # a label file is no COCO file
        self.assertFalse(out.exists() and any(out.iterdir()))


if __name__ == "__main__":
    unittest.main()
