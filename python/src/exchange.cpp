// COCO, Pascal VOC and YOLO exports and imports for Python, as markora-dataset runs them. A report
// comes back as a dict (picklable, so Dask workers can return it) and can be turned back into the
// library's report to merge shards and print the same text the command prints.
#include "convert.h"

#include "dataset/exchange.h"
#include "dataset/label_images_export.h"

#include <pybind11/stl.h>

#include <exception>
#include <optional>

namespace py = pybind11;

namespace markora::python {

namespace {

// The names report_arg accepts. report_dict takes its names from ExchangeReport::reason_name, so
// both must spell them alike, or a report made here is refused when it is merged. A new reason
// needs an entry here as well.
const std::pair<ExchangeReport::Reason, const char*> REASONS[] = {
    {ExchangeReport::Reason::Dropped, "dropped"},
    {ExchangeReport::Reason::Converted, "converted"},
    {ExchangeReport::Reason::BoxOnly, "box only"},
};

// Paths become str with surrogate escapes for undecodable bytes, which path_arg turns back into
// the same bytes when a report is read again.
py::list path_list(const QStringList& paths)
{
    py::list list;
    for (const QString& path : paths)
        list.append(path_result(path));
    return list;
}

// Builds the dict from plain Python values only, nothing that refers back to the report, so it
// outlives it. Needs the GIL.
py::dict report_dict(const ExchangeReport& report)
{
    py::list entries;
    for (const ExchangeReport::Line& line : report.lines()) {
        py::dict entry;
        entry["reason"] = pystr(ExchangeReport::reason_name(line.reason));
        entry["shape_type"] = pystr(line.shape_type);
        entry["detail"] = pystr(line.detail);
        entry["shapes"] = line.shapes;
        entry["files"] = path_list(line.files);
        entries.append(entry);
    }
    py::list failures;
    for (const auto& [file, message] : report.failures())
        failures.append(py::make_tuple(path_result(file), pystr(message)));
    py::dict dict;
    dict["title"] = pystr(report.title());
    dict["files_written"] = report.files_written();
    dict["shapes_written"] = report.shapes_written();
    dict["entries"] = entries;
    dict["failures"] = failures;
    dict["cancelled"] = report.cancelled();
    // exit_status and text are derived from the rest of the report. report_arg does not read them,
    // so changing them in a dict has no effect on a merge.
    dict["exit_status"] = exit_status(report);
    dict["text"] = pystr(report.text());
    return dict;
}

// The inverse of report_dict. The title comes from the caller, not from the dict. A missing key
// raises KeyError, and a value of the wrong type fails in its cast.
ExchangeReport report_arg(const py::dict& dict, const QString& title)
{
    ExchangeReport report(title);
    report.add_written(dict["files_written"].cast<int>(), dict["shapes_written"].cast<int>());
    for (py::handle item : dict["entries"].cast<py::list>()) {
        const py::dict entry = item.cast<py::dict>();
        const std::string reason = entry["reason"].cast<std::string>();
        // Dropped only fills the field until the loop below finds the real reason; `known` makes
        // sure that it never stands in for an unknown name.
        ExchangeReport::Line line {ExchangeReport::Reason::Dropped, qstring(entry["shape_type"].cast<py::str>()),
            qstring(entry["detail"].cast<py::str>()), entry["shapes"].cast<int>(), {}};
        bool known = false;
        for (const auto& [value, name] : REASONS)
            if (reason == name) {
                line.reason = value;
                known = true;
            }
        if (!known)
            throw py::value_error("unknown report reason: " + reason);
        for (py::handle file : entry["files"].cast<py::list>())
            line.files.append(path_arg(file));
        report.add_line(line);
    }
    for (py::handle item : dict["failures"].cast<py::list>()) {
        // Read by index, so a pair may be a tuple, as report_dict makes it, or a list, as it
        // becomes after a trip through JSON.
        const py::sequence failure = py::reinterpret_borrow<py::sequence>(item);
        report.failed(path_arg(failure[0]), qstring(failure[1].cast<py::str>()));
    }
    if (dict["cancelled"].cast<bool>())
        report.set_cancelled();
    return report;
}

QStringList paths_arg(const py::iterable& paths)
{
    // A str is itself iterable: "a.json" would pass as six paths of one character each. A bytes
    // object would yield integers.
    if (py::isinstance<py::str>(paths) || py::isinstance<py::bytes>(paths))
        throw py::type_error("files must be a list of paths, not one path");
    QStringList list;
    for (py::handle path : paths)
        list.append(path_arg(path));
    return list;
}

/// A Python progress callable made into the library's: called with the GIL held; an exception
/// it raises cancels the run and is raised again when the export returns.
struct PythonProgress
{
    // The Python callable, or None when no progress is wanted.
    py::object callable;
    // What the callable raised, empty as long as it has raised nothing. run_export looks at it
    // after the export has returned.
    std::exception_ptr failure;

    // The returned function holds a pointer to this struct, so the struct must stay where it is
    // until the run has ended. run_export keeps it in a local variable across the call. For None
    // the function is empty.
    ExchangeProgress function()
    {
        if (callable.is_none())
            return {};
        return [this](std::size_t done, std::size_t total) {
            // run_export has released the GIL, and the call may arrive on another thread, so the
            // GIL is taken before any Python object is touched and held until the answer has been
            // read.
            py::gil_scoped_acquire gil;
            try {
                const py::object answer = callable(done, total);
                // None counts as "go on", so a callable without a return statement does not cancel
                // the run. Other answers are read as a truth value: False cancels.
                return answer.is_none() || answer.cast<bool>();
            } catch (...) {
                // The exception is kept rather than thrown through the library's code. If the
                // callable raises again before the run stops, the later exception replaces the
                // earlier one.
                failure = std::current_exception();
                return false;
            }
        };
    }
};

// Checks and gathers the arguments the three exports have in common. It runs before any label file
// is handled, so a bad value raises ValueError without starting an export.
ExchangeOptions export_options(const py::object& labels, std::optional<double> line_width, int jobs,
    const std::optional<std::pair<int, int>>& shard, double val_fraction)
{
    ExchangeOptions options;
    // Written as a negated range test so that NaN, for which every comparison is false, is refused
    // too.
    if (!(val_fraction >= 0 && val_fraction <= 1))
        throw py::value_error("val_fraction is a share from 0 to 1");
    options.val_fraction = val_fraction;
    // A dict is taken as the class map itself; anything else but None is taken as the path of a
    // labels file and read at once. None leaves the map as ExchangeOptions sets it up.
    if (py::isinstance<py::dict>(labels))
        options.labels = label_map_arg(labels.cast<py::dict>());
    else if (!labels.is_none())
        options.labels = read_labels(path_arg(labels));
    if (line_width) {
        // Negated for the same reason as above: NaN is refused along with zero and negative
        // widths.
        if (!(*line_width > 0))
            throw py::value_error("line_width must be positive");
        options.line_width = line_width;
    }
    if (jobs < 0)
        throw py::value_error("jobs must be 0 (the number of cores) or more");
    options.jobs = jobs;
    if (shard) {
        options.shard_index = shard->first;
        options.shard_count = shard->second;
        // K counts from 1: (1, 4) to (4, 4) are the four slices of a run in four parts, while (0,
        // 4), (5, 4) and (1, 0) are refused.
        if (options.shard_count < 1 || options.shard_index < 1 || options.shard_index > options.shard_count)
            throw py::value_error("shard is (K, N) with 1 <= K <= N");
    }
    return options;
}

using ExportFunction = ExchangeReport (*)(const QStringList&, const QString&, const ExchangeOptions&);

// The common path of the exports: convert the arguments, run without the GIL, then build the
// answer. The library function comes in as a pointer, so the bindings differ only in that and in
// their options.
py::dict run_export(ExportFunction function, const py::iterable& files, const py::object& out, ExchangeOptions options,
    const py::object& progress)
{
    // Everything from Python is converted before the GIL is released, because the library call
    // below may use only C++ values. This also uses up an iterator or generator given as `files`.
    const QStringList paths = paths_arg(files);
    const QString target = path_arg(out);
    PythonProgress python_progress {progress, nullptr};
    options.progress = python_progress.function();
    // Declared outside the block so that it is still there once the GIL is back, which report_dict
    // needs.
    ExchangeReport report;
    {
        // Lets other Python threads run during the export. It is also what allows the progress
        // function to take the GIL from a worker thread; holding it here while waiting for such a
        // worker would be a deadlock.
        py::gil_scoped_release nogil;
        report = function(paths, target, options);
    }
    // Comes after the block because a stored Python exception may only be handled with the GIL
    // held. It takes precedence over the report: a callable that raised gives the caller its
    // exception, one that returned False gives a report.
    if (python_progress.failure)
        std::rethrow_exception(python_progress.failure);
    return report_dict(report);
}

using ImportFunction = ExchangeReport (*)(const QString&, const QString&, const ImportOptions&);

// The same sequence as run_export, with no progress function and so no stored exception to look
// for.
py::dict run_import(ImportFunction function, const py::object& source, const py::object& out, bool with_image_data,
    const py::object& images)
{
    ImportOptions options;
    options.with_image_data = with_image_data;
    // Left unset for None, so that the library picks the image folder itself.
    if (!images.is_none())
        options.images = path_arg(images);
    const QString from = path_arg(source);
    const QString target = path_arg(out);
    ExchangeReport report;
    {
        py::gil_scoped_release nogil;
        report = function(from, target, options);
    }
    return report_dict(report);
}

// Appended by doc() to the text of each export and import. Those texts end in a line break so that
// this starts on a line of its own.
const char* const REPORT_DOC
    = "Returns the report as a dict: title, files_written, shapes_written, entries (dicts of reason\n"
      "\"dropped\", \"converted\" or \"box only\", shape_type, detail, shapes and files), failures\n"
      "((file, message) pairs), cancelled, exit_status (the command's: 0, 1 failed files, 3 dropped\n"
      "shapes) and text (as the command prints it and writes it to export-report.txt).";

// Returns a temporary string. Its c_str() is valid until the end of the m.def statement it stands
// in, and pybind11 copies the docstring during that call.
std::string doc(const char* what)
{
    return std::string(what) + REPORT_DOC;
}

} // namespace

// Each binding is a thin lambda: it gathers its keyword arguments into options and passes a
// library function to run_export or run_import. Arguments after py::kw_only() must be named in
// Python, so new ones can be added there without breaking positional calls.
void add_exchange_functions(py::module_& m)
{
    m.def(
        "export_coco",
        [](const py::iterable& files, const py::object& out, const py::object& labels, std::optional<double> line_width,
            int jobs, const std::optional<std::pair<int, int>>& shard, double val_fraction,
            const py::object& progress) {
            return run_export(
                &export_coco, files, out, export_options(labels, line_width, jobs, shard, val_fraction), progress);
        },
        py::arg("files"), py::arg("out"), py::kw_only(), py::arg("labels") = py::none(),
        py::arg("line_width") = py::none(), py::arg("jobs") = 0, py::arg("shard") = py::none(),
        py::arg("val_fraction") = 0.0, py::arg("progress") = py::none(),
        doc("Exports label files as markora-dataset export --format coco does: out/annotations.json\n"
            "(COCO instances) and out/images/. labels: a class map dict or a labels file (first line\n"
            "the background); line_width turns lines and points into polygons; jobs: files at once\n"
            "(0: the number of cores); shard=(K, N) exports the K-th of N slices of the sorted files\n"
            "to annotations-K-of-N.json for merge_coco; val_fraction (0 to 1) puts that share of the\n"
            "images, chosen by a hash of their names, in a val split (annotations-train.json and\n"
            "annotations-val.json); progress(done, total) is called after each file and cancels the\n"
            "run by returning False.\n")
            .c_str());
    m.def(
        "export_voc",
        [](const py::iterable& files, const py::object& out, const py::object& labels, std::optional<double> line_width,
            int jobs, const std::optional<std::pair<int, int>>& shard, double val_fraction,
            const py::object& progress) {
            return run_export(
                &export_voc, files, out, export_options(labels, line_width, jobs, shard, val_fraction), progress);
        },
        py::arg("files"), py::arg("out"), py::kw_only(), py::arg("labels") = py::none(),
        py::arg("line_width") = py::none(), py::arg("jobs") = 0, py::arg("shard") = py::none(),
        py::arg("val_fraction") = 0.0, py::arg("progress") = py::none(),
        doc("Exports label files as Pascal VOC (Annotations/, JPEGImages/, SegmentationClass/,\n"
            "SegmentationObject/, ImageSets/Main/train.txt, ImageSets/Segmentation/train.txt); arguments\n"
            "as export_coco.\n")
            .c_str());
    m.def(
        "export_yolo",
        [](const py::iterable& files, const py::object& out, const std::string& task, const py::object& labels,
            std::optional<double> line_width, int jobs, const std::optional<std::pair<int, int>>& shard,
            double val_fraction, const py::object& progress) {
            // The common options are checked first, then the task, and both before the files are
            // converted in run_export.
            ExchangeOptions options = export_options(labels, line_width, jobs, shard, val_fraction);
            // "detect" has no branch that sets anything: it keeps the task ExchangeOptions starts
            // with. Any other word raises ValueError.
            if (task == "segment")
                options.yolo_task = YoloTask::Segment;
            else if (task == "pose")
                options.yolo_task = YoloTask::Pose;
            else if (task != "detect")
                throw py::value_error("task is \"detect\", \"segment\" or \"pose\", not \"" + task + "\"");
            return run_export(&export_yolo, files, out, options, progress);
        },
        py::arg("files"), py::arg("out"), py::kw_only(), py::arg("task") = "detect", py::arg("labels") = py::none(),
        py::arg("line_width") = py::none(), py::arg("jobs") = 0, py::arg("shard") = py::none(),
        py::arg("val_fraction") = 0.0, py::arg("progress") = py::none(),
        doc("Exports label files in the Ultralytics layout (images/, labels/, data.yaml); task\n"
            "\"detect\" writes boxes, \"segment\" polygons; other arguments as export_coco.\n")
            .c_str());
    m.def(
        "import_coco",
        [](const py::object& annotations, const py::object& out, bool with_image_data, const py::object& images) {
            return run_import(&import_coco, annotations, out, with_image_data, images);
        },
        py::arg("annotations"), py::arg("out"), py::kw_only(), py::arg("with_image_data") = false,
        py::arg("images") = py::none(),
        doc("Writes one label file per image of a COCO instances file into out. images: the folder of\n"
            "the images (default images/ beside the file, else its folder).\n")
            .c_str());
    m.def(
        "import_voc",
        [](const py::object& root, const py::object& out, bool with_image_data) {
            // There is no images argument for this format; None leaves the option unset, as it
            // does for import_yolo.
            return run_import(&import_voc, root, out, with_image_data, py::none());
        },
        py::arg("root"), py::arg("out"), py::kw_only(), py::arg("with_image_data") = false,
        doc("Writes one label file per Annotations/*.xml of a Pascal VOC folder into out.\n").c_str());
    m.def(
        "import_yolo",
        [](const py::object& root, const py::object& out, bool with_image_data) {
            return run_import(&import_yolo, root, out, with_image_data, py::none());
        },
        py::arg("root"), py::arg("out"), py::kw_only(), py::arg("with_image_data") = false,
        doc("Writes one label file per image of an Ultralytics folder into out.\n").c_str());
    m.def(
        "merge_coco",
        [](const py::iterable& inputs, const py::object& out) {
            const QStringList paths = paths_arg(inputs);
            const QString target = path_arg(out);
            // Stays in force until the lambda returns. If merge_coco throws, unwinding takes the
            // GIL back before pybind11 turns the exception into a Python one.
            py::gil_scoped_release nogil;
            merge_coco(paths, target);
        },
        py::arg("inputs"), py::arg("out"),
        "Joins COCO files (the shards of an export) into out, renumbering images, annotations and\n"
        "categories from 1 (categories united by name in order of first appearance). Raises\n"
        "RuntimeError on unreadable input.");
    m.def(
        "merge_exchange_reports",
        [](const py::iterable& reports, const py::object& title, const py::object& save) {
            // With neither a title nor any reports, the result is an empty report with an empty
            // title.
            ExchangeReport merged(title.is_none() ? QString() : qstring(title.cast<py::str>()));
            bool first = true;
            for (py::handle item : reports) {
                const py::dict dict = item.cast<py::dict>();
                // The title is taken over by replacing the whole report, which loses nothing only
                // because no shard has been merged yet at this point.
                if (first && title.is_none())
                    merged = ExchangeReport(qstring(dict["title"].cast<py::str>()));
                first = false;
                // Each dict is rebuilt as a library report first, so the merging, the exit status
                // and the text come from the same code as for a single run.
                merged.merge(report_arg(dict, {}));
            }
            if (!save.is_none()) {
                // The path is converted while the GIL is still held; only the writing of the file
                // goes without it. The inner block ends before report_dict, which needs the GIL
                // again.
                const QString path = path_arg(save);
                py::gil_scoped_release nogil;
                merged.save(path);
            }
            return report_dict(merged);
        },
        py::arg("reports"), py::kw_only(), py::arg("title") = py::none(), py::arg("save") = py::none(),
        "One report from the reports of shards, in order (the title of the first unless given);\n"
        "save names a file to write its text to, as export-report.txt.");
    // Gives Python the order that shard numbers refer to, so a caller can tell beforehand how the
    // files line up.
    m.def(
        "sorted_label_files", [](const py::iterable& files) { return path_list(sorted_label_files(paths_arg(files))); },
        py::arg("files"), "The files in the order every export uses: sorted, duplicates removed.");
}

} // namespace markora::python
