"""python3 -m markora.dask on a LocalCluster with 2 workers gives what markora-dataset gives on
one process: the same lines, exit status and files."""

import json
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

import markora.dask

from label_fixtures import DATASET, EXE, label_file, shape, tree


@unittest.skipUnless(EXE, "MARKORA_DATASET_EXE names the built markora-dataset")
class DaskRunTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from distributed import LocalCluster
        cls.cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)

    @classmethod
    def tearDownClass(cls):
        cls.cluster.close()

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = pathlib.Path(self._tmp.name)
        data = self.dir / "data"
        data.mkdir()
        for name in ("street.json", "street.png", "embedded.json", "bad_polygon.json", "broken_size.json",
                     "labels.txt"):
            shutil.copy(DATASET / name, data)
        # Classes met first in later files, a file that fails after bringing a class of its own
        # ("zebra", which must then not take a value), and files sharing an output folder.
        (data / "a_fails.json").write_text(json.dumps(label_file(
            [shape("zebra", [[1, 1], [5, 5]]), shape("car", [[1, 1], [2, 2]], "polygon")])))
        (data / "b_lines.json").write_text(json.dumps(label_file(
            [shape("road", [[0, 29], [39, 29]], "line"), shape("car", [[3, 3], [9, 9]], group=2)])))
        (data / "c_points.json").write_text(json.dumps(label_file(
            [shape("sign", [[30, 4]], "point"), shape("road", [[0, 0], [39, 0], [39, 3]], "linestrip")])))
        (data / "sub").mkdir()
        shutil.copy(DATASET / "embedded.json", data / "sub" / "street.json")
        self.files = ["a_fails.json", "b_lines.json", "sub/street.json", "street.json", "bad_polygon.json",
                      "embedded.json", "c_points.json", "broken_size.json", "absent.json"]

    def tearDown(self):
        self._tmp.cleanup()

    def cli(self, *args):
        run = subprocess.run([EXE, *args], cwd=self.dir / "data", capture_output=True, text=True)
        return run.returncode, run.stdout

    def dask(self, *args):
        """The module's command line in a process of its own, on the test's cluster."""
        run = subprocess.run([sys.executable, "-m", "markora.dask", *args, "--scheduler",
                              self.cluster.scheduler_address, "--partition-size", "2"],
                             cwd=self.dir / "data", capture_output=True, text=True)
        self.assertNotIn("Traceback", run.stderr)
        return run.returncode, run.stdout

    def test_export_equals_one_process_byte_for_byte(self):
        out = str(self.dir / "out")
        for extra in ([], ["--labels", "labels.txt"]):
            expected = self.cli("export", *self.files, "--out", out, *extra)
            one = tree(out)
            shutil.rmtree(out)
            got = self.dask("export", *self.files, "--out", out, *extra)
            self.maxDiff = None
            self.assertEqual(got, expected, extra)
            self.assertEqual(expected[0], 1)
            many = tree(out)
            self.assertEqual(sorted(many), sorted(one), extra)
            for name in one:
                self.assertEqual(many[name], one[name], "%s differs %s" % (name, extra))
            if not extra:  # classes met in later files, but none from the file that failed
                classes = (self.dir / "out" / "street" / "labels.txt").read_text()
                self.assertIn("road", classes)
                self.assertNotIn("zebra", classes)
            shutil.rmtree(out)

    def test_coco_export_from_shards_equals_one_process(self):
        out = str(self.dir / "out")
        for extra in ([], ["--labels", "labels.txt", "--line-width", "1.5"]):
            expected = self.cli("export", "--format", "coco", *self.files, "--out", out, *extra)
            one = tree(out)
            shutil.rmtree(out)
            got = self.dask("export", "--format", "coco", *self.files, "--out", out, *extra)
            self.maxDiff = None
            self.assertEqual(got, expected, extra)  # the same report, naming the files as given
            self.assertEqual(expected[0], 1)
            many = tree(out)
            self.assertEqual(sorted(many), sorted(one), extra)  # no shard left behind
            for name in one:
                if name == "annotations.json":
                    self.assertEqual(json.loads(many[name]), json.loads(one[name]), extra)
                else:
                    self.assertEqual(many[name], one[name], "%s differs %s" % (name, extra))
            shutil.rmtree(out)

    def test_check_equals_one_process(self):
        expected = self.cli("check", *self.files)
        self.assertEqual(self.dask("check", *self.files), expected)
        self.assertEqual(expected[0], 1)
        good = self.cli("check", "street.json", "embedded.json")
        self.assertEqual(self.dask("check", "street.json", "embedded.json"), good)
        self.assertEqual(good[0], 0)

    def test_globs_and_bad_command_lines(self):
        code, out = self.dask("check", "*.json")
        self.assertEqual(out.splitlines()[0], "ok a_fails.json")  # the check reads no shape types
        self.assertEqual(len(out.splitlines()), 7)
        for args in (["check", "nothing*.json"], ["export", "street.json"], ["frobnicate", "x.json"],
                     ["export", "street.json", "--out", "o", "--labels", "absent.txt"],
                     ["export", "street.json", "--out", "o", "--line-width", "2"]):
            self.assertEqual(self.dask(*args)[0], 2, args)


class LocalClusterTest(unittest.TestCase):
    @unittest.skipUnless(EXE, "MARKORA_DATASET_EXE names the built markora-dataset")
    def test_without_a_scheduler_a_local_cluster_does_the_work(self):
        with tempfile.TemporaryDirectory() as out:
            run = subprocess.run([sys.executable, "-m", "markora.dask", "export", str(DATASET / "street.json"),
                                  str(DATASET / "embedded.json"), "--out", out, "--workers", "2"],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(run.stdout, "ok {}\nok {}\n".format(DATASET / "street.json", DATASET / "embedded.json"))
            with tempfile.TemporaryDirectory() as one:
                subprocess.run([EXE, "export", str(DATASET / "street.json"), str(DATASET / "embedded.json"),
                                "--out", one], check=True, capture_output=True)
                self.assertEqual(tree(out), tree(one))


if __name__ == "__main__":
    unittest.main()
