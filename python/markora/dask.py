"""Label-file checks and exports on a Dask cluster.

    python3 -m markora.dask check FILES_OR_GLOB... [--scheduler ADDRESS]
    python3 -m markora.dask export FILES_OR_GLOB... --out DIR [--labels LABELS.txt]
                                   [--format labelimages|coco] [--line-width W] [--scheduler ADDRESS]

The files are split into partitions that run on the cluster's workers through the markora
module; without --scheduler a LocalCluster on this machine does the work. The results equal
``markora-dataset check`` and ``markora-dataset export`` on one process: the same "ok FILE" and
"FAIL FILE: reason" lines in the order of the files, the same exit status (0 all good, 1 a file
failed, 2 bad command line) and, for exports, the same files byte for byte. ``--format coco``
prints the same report as ``markora-dataset export --format coco`` and exits as it does (3 when
a shape was dropped); its annotations.json holds the same values (it is written by the joining
step, so its spacing may differ).

Workers must see the label files, their images and the output folder under the same paths as
this process (one machine, or a folder shared by all machines); relative paths are made absolute
here before they are sent.

An export format is an object with ``plan``, ``run`` and ``finish`` steps (see ``LabelImages``);
``FORMATS`` maps the names of --format to them.
"""

import argparse
import contextlib
import glob
import json
import os
import sys

import markora

EXIT_FILE_FAILED = 1
EXIT_USAGE = 2


class UsageError(Exception):
    """A command line or labels file that stops the run before any file (exit status 2)."""


# ---- Work done on the workers (module-level functions, so Dask can ship them by name) ----

def _check_partition(items):
    return [(index, markora.check_reason(path)) for index, path in items]


def _scan_labels(path):
    """The labels of a label file's shapes in order of first appearance; None when unreadable."""
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        labels = []
        for shape in data["shapes"]:
            label = shape["label"]
            if isinstance(label, str) and label not in labels:
                labels.append(label)
        return labels
    except Exception:  # the export of the file reports the failure itself
        return None


def _scan_partition(items):
    return [(index, _scan_labels(path)) for index, path in items]


def _export_partition(items, out, labels, labels_source):
    """Exports (index, path) items with a class map that already holds their labels."""
    results = []
    for index, path in items:
        try:
            markora.export_label_images(path, out, labels, labels_source)
            results.append((index, None))
        except Exception as e:  # every refusal is reported on the file's line
            results.append((index, str(e) or type(e).__name__))
    return results


def _make_folder(path):
    try:
        os.makedirs(path, exist_ok=True)
        return True
    except OSError:
        return False


def _save_labels_txt(folders, labels):
    for folder in folders:
        markora.save_labels_txt(os.path.join(folder, "labels.txt"), labels)


# ---- The driver ----

class Runner:
    """Runs partitions of work on a Dask client and collects their results in order."""

    def __init__(self, client, partition_size, progress):
        self.client = client
        self.partition_size = partition_size
        self.progress = progress

    def partitions(self, items):
        size = self.partition_size
        if not size:
            workers = max(1, len(self.client.scheduler_info().get("workers", {})))
            # A few partitions per worker balance uneven files without flooding the scheduler.
            size = max(1, min(1000, -(-len(items) // (4 * workers))))
        return [items[i:i + size] for i in range(0, len(items), size)]

    def map(self, function, items, *args):
        """function(partition, *args) on every partition; the concatenated results."""
        if not items:
            return []
        futures = [self.client.submit(function, part, *args, pure=False) for part in self.partitions(items)]
        results = []
        for part in self.gather(futures):
            results.extend(part)
        return results

    def gather(self, futures):
        """The results of the futures, in order, under Dask's progress bar when it is shown."""
        if self.progress:
            from distributed import progress
            with contextlib.redirect_stdout(sys.stderr):  # result lines stay alone on stdout
                progress(futures)
        return self.client.gather(futures)

    def call(self, function, *args):
        return self.client.submit(function, *args, pure=False).result()


class LabelImages:
    """``markora-dataset export`` form: DIR/<name>/image.png, class.png, instance.png, labels.txt.

    Class values: from --labels, or numbered by first appearance of each label over the files in
    order, counting only the files that export (as one process would). A first pass on the
    workers reads the labels of every file, so that each partition knows the whole class map
    before it writes; a file that then fails and introduced a label shifts later values, and the
    files concerned are exported again with the final map.
    """

    name = "labelimages"

    def run(self, runner, files, paths, out, out_given, labels_path, line_width=None):
        """Returns one reason (None for success) per file. ``out`` is the absolute output folder,
        ``out_given`` the folder as the user wrote it, for messages."""
        fixed = labels_path is not None
        if fixed:
            try:
                labels = markora.read_labels(labels_path)
            except Exception as e:
                raise UsageError(str(e))
        if not runner.call(_make_folder, out):
            raise OSError("cannot create the output folder " + out)

        reasons = [None] * len(files)
        folders = [None] * len(files)
        for index, path in enumerate(paths):
            try:
                # The folder as the message names it: inside the output folder as given.
                folders[index] = markora.label_images_folder(path, out_given)
            except Exception as e:
                reasons[index] = str(e)
        if not fixed:
            scanned = dict(runner.map(_scan_partition, list(enumerate(paths))))
            labels = _first_appearance(scanned[i] or [] for i in range(len(paths)))

        # Files sharing an output folder: the first that exports takes it, as in one process.
        waiting = {}
        for index, folder in enumerate(folders):
            if folder is not None:
                waiting.setdefault(folder, []).append(index)
        owner = {}
        while waiting:
            batch = [(queue[0], paths[queue[0]]) for queue in waiting.values()]
            for index, reason in runner.map(_export_partition, batch, out, labels, labels_path if fixed else None):
                reasons[index] = reason
                if reason is None:
                    owner[folders[index]] = index
            next_waiting = {}
            for folder, queue in waiting.items():
                if folder in owner:
                    for later in queue[1:]:
                        reasons[later] = "the output folder {} is already taken by {} in this run".format(
                            folder, files[owner[folder]])
                elif len(queue) > 1:
                    next_waiting[folder] = queue[1:]
            waiting = next_waiting

        if not fixed:
            done = [i for i in range(len(files)) if reasons[i] is None]
            final = _first_appearance(scanned[i] or [] for i in done)
            if final != labels:
                moved = {name for name, value in final.items() if labels.get(name) != value}
                again = [(i, paths[i]) for i in done if moved.intersection(scanned[i] or [])]
                for index, reason in runner.map(_export_partition, again, out, final, None):
                    reasons[index] = reason
                written = [os.path.join(out, os.path.relpath(folders[i], out_given or ".")) for i in done]
                runner.map(_save_labels_txt_partition, written, final)
        return reasons


def _save_labels_txt_partition(folders, labels):
    _save_labels_txt(folders, labels)
    return []


def _first_appearance(label_lists):
    labels = {"_background_": 0}
    for names in label_lists:
        for name in names:
            labels.setdefault(name, len(labels))
    return labels


def _coco_shard(ordered, out, index, count, labels, line_width):
    """Exports the index-th of count slices of the sorted files; returns the report and the
    files the shard wrote besides its images."""
    report = markora.export_coco(ordered, out, labels=labels, line_width=line_width, jobs=1,
                                 shard=(index, count))
    suffix = "" if count == 1 else "-{}-of-{}".format(str(index).zfill(len(str(count))), count)
    return report, [os.path.join(out, "annotations{}.json".format(suffix)),
                    os.path.join(out, "export-report{}.txt".format(suffix))]


def _merge_coco(inputs, out):
    # A function of this module, so that a worker finds it by name: compiled functions do not pickle.
    markora.merge_coco(inputs, out)


def _remove(paths):
    for path in paths:
        with contextlib.suppress(FileNotFoundError):
            os.remove(path)


def _named_report(report, names):
    """The report with the files named as the user gave them (workers were sent absolute paths)."""
    def name(path):
        return names.get(path, path)

    def message(text):
        for path, given in sorted(names.items(), key=lambda item: -len(item[0])):  # longest first
            if path in text:
                text = text.replace(path, given)
        return text

    report = dict(report)
    report["entries"] = [dict(e, files=[name(f) for f in e["files"]]) for e in report["entries"]]
    report["failures"] = [(name(f), message(m)) for f, m in report["failures"]]
    return report


class Coco:
    """``markora-dataset export --format coco`` form: DIR/annotations.json, DIR/images/ and
    DIR/export-report.txt.

    Each partition exports one slice of the sorted files as a shard (annotations-K-of-N.json);
    the shards are joined at the end by markora.merge_coco, which numbers images, annotations and
    categories as one export of all the files does, and the shard files are removed.
    """

    name = "coco"

    def run(self, runner, files, paths, out, out_given, labels_path, line_width=None):
        """Returns the report (a dict as markora.export_coco returns)."""
        labels = None
        if labels_path is not None:
            try:
                labels = markora.read_labels(labels_path)
            except Exception as e:
                raise UsageError(str(e))
        if not runner.call(_make_folder, out):
            raise OSError("cannot create the output folder " + out)
        ordered = markora.sorted_label_files(paths)
        names = {}
        for given, path in zip(files, paths):
            names.setdefault(path, given)
        count = max(1, len(runner.partitions(ordered)))
        # Every shard needs the whole list: names shared by two files are refused in the later
        # one wherever the slices fall.
        [shared] = runner.client.scatter([ordered], broadcast=True)
        results = runner.gather([runner.client.submit(_coco_shard, shared, out, k, count, labels, line_width,
                                                      pure=False) for k in range(1, count + 1)])
        reports = [_named_report(report, names) for report, _ in results]
        written = [path for _, shard_files in results for path in shard_files]
        annotations = os.path.join(out, "annotations.json")
        if count > 1:
            runner.call(_merge_coco, [shard_files[0] for _, shard_files in results], annotations)
            runner.call(_remove, written)
        return markora.merge_exchange_reports(reports, save=os.path.join(out, "export-report.txt"))


FORMATS = {LabelImages.name: LabelImages(), Coco.name: Coco()}


# ---- Command line ----

def expand(patterns):
    """File arguments as given; a pattern with * ? [ is expanded (sorted), a folder gives its
    label files (recursively, sorted)."""
    files = []
    for pattern in patterns:
        if any(c in pattern for c in "*?["):
            matches = sorted(glob.glob(pattern, recursive=True))
            if not matches:
                raise UsageError("no file matches " + pattern)
            files.extend(matches)
        elif os.path.isdir(pattern):
            files.extend(sorted(glob.glob(os.path.join(pattern, "**", "*.json"), recursive=True)))
        else:
            files.append(pattern)
    if not files:
        raise UsageError("no label file given")
    return files


def parser():
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("files", nargs="+", metavar="FILES_OR_GLOB",
                        help="label files, quoted glob patterns (e.g. 'data/**/*.json') or folders")
    common.add_argument("--scheduler", metavar="ADDRESS",
                        help="address of a running Dask scheduler (tcp://host:8786); without it a "
                             "local cluster on this machine does the work")
    common.add_argument("--workers", type=int, default=None,
                        help="worker processes of the local cluster (default: one per core)")
    common.add_argument("--threads-per-worker", type=int, default=1,
                        help="threads per worker of the local cluster (default 1)")
    common.add_argument("--partition-size", type=int, default=0, metavar="N",
                        help="label files per task (default: about four tasks per worker, at most 1000 "
                             "files each)")
    common.add_argument("--no-progress", action="store_true",
                        help="no progress bar (it is shown on standard error when that is a terminal)")
    p = argparse.ArgumentParser(
        prog="python3 -m markora.dask",
        description="Check or export label files on a Dask cluster; the results equal markora-dataset's. "
                    "Exit status: 0 all files good, 1 a file failed, 2 bad command line, 3 a COCO "
                    "export dropped shapes (listed in its report).")
    sub = p.add_subparsers(dest="command", required=True)
    sub.add_parser("check", parents=[common], help="check each label file against its image")
    export = sub.add_parser("export", parents=[common], help="export label files as training data")
    export.add_argument("-o", "--out", required=True, help="output folder")
    export.add_argument("-l", "--labels", help="class names, one per line, the first the background (0)")
    export.add_argument("--format", choices=sorted(FORMATS), default=LabelImages.name,
                        help="output form: labelimages (the default), the markora-dataset export form; coco, "
                             "as markora-dataset export --format coco (annotations.json, images/, "
                             "export-report.txt; exit status 3 when a shape was dropped)")
    export.add_argument("--line-width", type=float, default=None,
                        help="coco: export lines, line strips and points as polygons this many pixels wide "
                             "(without it they are dropped and reported)")
    return p


@contextlib.contextmanager
def connect(args):
    """A Dask client on the given scheduler, or on a LocalCluster closed at the end."""
    from distributed import Client, LocalCluster
    if args.scheduler:
        with Client(args.scheduler) as client:
            yield client
        return
    with LocalCluster(n_workers=args.workers, threads_per_worker=args.threads_per_worker,
                      processes=True, dashboard_address=None) as cluster, Client(cluster) as client:
        yield client


def main(argv=None, client=None):
    """Runs the command line; returns the exit status. ``client`` replaces --scheduler."""
    args = parser().parse_args(argv)
    try:
        files = expand(args.files)
    except UsageError as e:
        print("markora.dask: " + str(e), file=sys.stderr)
        return EXIT_USAGE
    paths = [os.path.abspath(f) for f in files]
    show_progress = not args.no_progress and sys.stderr.isatty()

    with (contextlib.nullcontext(client) if client is not None else connect(args)) as dask_client:
        runner = Runner(dask_client, args.partition_size, show_progress)
        try:
            if args.command == "check":
                results = dict(runner.map(_check_partition, list(enumerate(paths))))
                reasons = [results[i] for i in range(len(files))]
            else:
                if args.line_width is not None and args.format == LabelImages.name:
                    raise UsageError("--line-width needs --format coco")
                if args.line_width is not None and not args.line_width > 0:
                    raise UsageError("--line-width must be positive")
                reasons = FORMATS[args.format].run(runner, files, paths, os.path.abspath(args.out), args.out,
                                                   args.labels, args.line_width)
        except UsageError as e:
            print("markora.dask: " + str(e), file=sys.stderr)
            return EXIT_USAGE
        except OSError as e:
            print("markora.dask: " + str(e), file=sys.stderr)
            return EXIT_FILE_FAILED

    if isinstance(reasons, dict):  # an exchange format's report, printed as markora-dataset prints it
        sys.stdout.write(reasons["text"])
        return reasons["exit_status"]
    for name, path, reason in zip(files, paths, reasons):
        if reason is None:
            print("ok " + name)
        else:
            # Workers open the absolute path; messages name the file as it was given.
            print("FAIL {}: {}".format(name, reason.replace(path, name)))
    return EXIT_FILE_FAILED if any(r is not None for r in reasons) else 0


if __name__ == "__main__":
    # Run the imported module, not this __main__ copy, so that the functions sent to the workers
    # are found there by their module name.
    from markora.dask import main as _main
    sys.exit(_main())
