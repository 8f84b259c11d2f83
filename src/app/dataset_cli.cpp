// markora-dataset: the dataset utilities for scripts and CI pipelines.
//   markora-dataset check FILE.json... [--jobs N]
//   markora-dataset export FILE.json... --out DIR [--labels LABELS.txt] [--png-level 0-9] [--jobs N]
// Exit status: 0 all files good, 1 a file failed, 2 bad command line.
#include "cli_paths.h"
#include "core/file_io.h"
#include "core/file_names.h"
#include "core/heap_tuning.h"
#include "dataset/dataset.h"
#include "dataset/file_jobs.h"
#include "dataset/label_images_export.h"
#include "dataset_exchange_cli.h"
#include "labels_cli.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace markora;

namespace {

// Also the status when the output folder cannot be made or when a labels.txt cannot be rewritten
// at the end of an export.
constexpr int EXIT_FILE_FAILED = 1;
constexpr int EXIT_USAGE = 2;
// Fewer files than this finish before a progress line would help.
constexpr std::size_t PROGRESS_MIN_FILES = 4;

/// Result lines on standard output; on a terminal, a progress line on standard error that is
/// cleared before each result line so the two never mix.
class Report
{
public:
    // Both conditions must hold: with output redirected to a log, or with three files, only the
    // result lines appear.
    explicit Report(std::size_t total)
        : _total(total)
        , _progress(total >= PROGRESS_MIN_FILES && isatty(STDERR_FILENO))
    {
    }

    // Erases a progress line still standing when the run ends or an exception unwinds past the
    // report.
    ~Report() { clearProgress(); }

    // The index counts from 0 and is shown from 1, so index 0 of 12 files prints [1/12]. No
    // newline follows, which lets clearProgress() erase the text later.
    void start(std::size_t index, const std::string& file)
    {
        if (!_progress)
            return;
        clearProgress();
        std::fprintf(stderr, "[%zu/%zu] %s", index + 1, _total, file.c_str());
        std::fflush(stderr);
        _shown = true;
    }

    void ok(const std::string& file) { line("ok " + file); }
    void failed(const std::string& file, const std::string& reason)
    {
        // run_check() and run_export() turn this count into the exit status, so a failure has to
        // be reported here to affect it.
        ++_failures;
        line("FAIL " + file + ": " + reason);
    }
    std::size_t failures() const { return _failures; }

private:
    void line(const std::string& text)
    {
        // The erase on standard error comes first; otherwise a terminal showing both streams would
        // put the result behind the progress text.
        clearProgress();
        std::fprintf(stdout, "%s\n", text.c_str());
        std::fflush(stdout);
    }

    void clearProgress()
    {
        // The guard keeps escape codes out of standard error when nothing was drawn, which
        // includes the case where progress is off.
        if (_shown) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            _shown = false;
        }
    }

    std::size_t _total;
    bool _progress;
    bool _shown = false;
    std::size_t _failures = 0;
};

/// The reason of a failed sanity check, naming the condition; nullopt when the file is good.
std::optional<std::string> check_reason(const QString& file)
{
    // Turns each outcome into a value so that one bad file does not stop the run. The out_of_range
    // handler must stand before the std::exception one, its base class, or it would not be reached
    // and the "missing key" wording would be lost.
    try {
        assert_labelfile_sanity(file);
        return std::nullopt;
    } catch (const CheckFailed& e) {
        return e.reason().empty() ? std::string("check failed") : e.reason();
    } catch (const std::out_of_range& e) {
        return std::string("missing key ") + e.what();
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The checking and the reporting are split: work only fills in a result, and in_order alone prints
// and counts, so parallel jobs do not write to the report.
int run_check(const std::vector<std::string>& files, int jobs)
{
    Report report(files.size());
    // Sized in advance so that each job writes only to its own element and the vector never
    // reallocates while jobs run.
    std::vector<std::optional<std::string>> reasons(files.size());
    const auto work = [&](std::size_t i) { reasons[i] = check_reason(path_arg(files[i])); };
    const auto in_order = [&](std::size_t i) {
        report.start(i, files[i]);
        if (reasons[i])
            report.failed(files[i], *reasons[i]);
        else
            report.ok(files[i]);
        return true;
    };
    run_file_jobs(files.size(), jobs, work, in_order);
    return report.failures() ? EXIT_FILE_FAILED : EXIT_SUCCESS;
}

// Bound by reference to the command-line parser, so the object has to outlive the parse. The level
// stays text until png_level() checks it, and the option pointer lets main() tell a level that was
// typed from the default.
struct ExportOptions
{
    std::vector<std::string> files;
    std::string out;
    std::string labels;
    // The default passes through the same check as a typed level, so it has to be a single digit.
    std::string png_level = std::to_string(DEFAULT_PNG_LEVEL);
    CLI::Option* png_level_option = nullptr;
};

int usage_error(const std::string& message)
{
    std::fprintf(stderr, "markora-dataset: %s\n", message.c_str());
    return EXIT_USAGE;
}

/// The zlib level given with --png-level: one digit, 0 to 9.
std::optional<int> png_level(const std::string& given)
{
    // Looking at one character avoids number parsing: "7" gives 7, while "10", "-1" and an empty
    // value are refused by their length.
    if (given.size() != 1 || given[0] < '0' || given[0] > '9')
        return std::nullopt;
    return given[0] - '0';
}

// Checks the arguments first, then works on the files in parallel with one step taken in file
// order, and last brings the labels.txt of earlier folders up to the final class map.
int run_export(const ExportOptions& options, int jobs)
{
    LabelImageOptions writing;
    if (const std::optional<int> level = png_level(options.png_level))
        writing.png_level = *level;
    else
        return usage_error("--png-level takes a zlib level from 0 to 9, not \"" + options.png_level + "\"");
    LabelImageBufferPool buffers;
    // Starting map for a run without --labels; a labels file replaces it whole, background entry
    // included.
    LabelNameToValue labels {{QStringLiteral("_background_"), 0}};
    if (!options.labels.empty()) {
        try {
            labels = read_labels(path_arg(options.labels));
        } catch (const std::exception& e) {
            return usage_error(e.what());
        }
    }
    const QDir out(path_arg(options.out));
    // Creates the folder itself with its missing parents, and also succeeds when it exists
    // already.
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "markora-dataset: cannot create the output folder %s\n", options.out.c_str());
        return EXIT_FILE_FAILED;
    }

    // Files are worked on `jobs` at a time; each takes the class map and the folders taken as
    // the files before it left them, in file order, so that the outputs do not depend on jobs.
    struct Result
    {
        // May be set by the opening, the turn or the writing step. The other two members are
        // filled during the turn, and classes records how large the class map was at that moment.
        std::optional<std::string> failure;
        QString dir;
        std::size_t classes = 0;
    };
    const std::size_t count = options.files.size();
    std::vector<Result> results(count);
    // While jobs run, this map, labels and turn are touched only with turn_mutex held.
    std::map<QString, std::string> taken; // output folder -> the file that filled it
    std::mutex turn_mutex;
    std::condition_variable turn_moved;
    std::size_t turn = 0; // the file whose turn it is to take the class map

    // Three steps: open the file in parallel, take the class map and folder one file at a time,
    // then write in parallel.
    const auto work = [&](std::size_t i) {
        const std::string& name = options.files[i];
        Result& result = results[i];
        // Declared before job, so it is destroyed after it and the buffers that mine.buffers
        // points to outlive the export using them.
        const LabelImageBufferPool::Lease lease = buffers.take();
        LabelImageOptions mine = writing;
        mine.buffers = lease.get();
        std::unique_ptr<LabelImageExport> job;
        try {
            job = std::make_unique<LabelImageExport>(path_arg(name), out, mine);
        } catch (const std::exception& e) {
            // No early return here: the file must still take its turn below, or the files after it
            // would wait forever.
            result.failure = e.what();
        }
        {
            std::unique_lock<std::mutex> lock(turn_mutex);
            // Relies on files being started in index order. If every worker held a later file,
            // they would all wait for one that nobody had begun.
            turn_moved.wait(lock, [&] { return turn == i; });
            try {
                if (job) {
                    // When two files lead to the same folder, the earlier one in file order keeps
                    // it and the later one fails, whatever the number of jobs.
                    const auto previous = taken.find(job->folder());
                    if (previous != taken.end())
                        throw std::runtime_error("the output folder " + path_text(job->folder())
                            + " is already taken by " + previous->second + " in this run");
                    // If this throws, the folder is not entered in taken and remains free for a
                    // later file.
                    labels = job->classes(labels, options.labels);
                    taken.emplace(job->folder(), name);
                    result.dir = job->folder();
                    result.classes = labels.size();
                }
            } catch (const std::exception& e) {
                result.failure = e.what();
            }
            // Outside the try block, so that a failed file passes the turn on as well.
            ++turn;
        }
        // Each waiter waits for a different turn, so waking just one could wake the wrong job and
        // stall the run.
        turn_moved.notify_all();
        if (result.failure)
            return;
        try {
            // Runs after the lock is released, so files are written side by side.
            job->write();
        } catch (const std::exception& e) {
            result.failure = e.what();
        }
    };
    Report report(count);
    // Names the first file before any work is done; after each result in_order names the next one.
    if (count)
        report.start(0, options.files[0]);
    // Holds successful files only, so the folder of a failed export is left out of the labels.txt
    // pass below.
    std::vector<std::pair<QString, std::size_t>> written; // folder, number of classes in its labels.txt
    const auto in_order = [&](std::size_t i) {
        const std::string& name = options.files[i];
        if (results[i].failure) {
            report.failed(name, *results[i].failure);
        } else {
            written.emplace_back(results[i].dir, results[i].classes);
            report.ok(name);
        }
        if (i + 1 < count)
            report.start(i + 1, options.files[i + 1]);
        return true;
    };
    run_file_jobs(count, jobs, work, in_order);

    // Classes first met in later files: every folder lists the classes of the whole run, so
    // that the values mean the same in all of them.
    const QByteArray all_labels = labels_text(labels);
    // If the first file left 3 classes and the second raised the map to 5, the first folder (3) is
    // rewritten with all 5 names and the second (5) is skipped.
    for (const auto& [dir, count] : written) {
        if (count == labels.size())
            continue;
        try {
            write_atomically(QDir(dir).filePath(QStringLiteral("labels.txt")), all_labels);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "markora-dataset: %s\n", e.what());
            return EXIT_FILE_FAILED;
        }
    }
    return report.failures() ? EXIT_FILE_FAILED : EXIT_SUCCESS;
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before any path_arg() call, since those decode the file names given on the command
    // line.
    keep_file_names_byte_exact();
    tune_heap_for_edits();
    QCoreApplication qt(argc, argv);

    CLI::App app {"Dataset utilities of Markora: check label files against their images, and export\n"
                  "them as class and instance label PNGs.\n"
                  "Exit status: 0 all files good, 1 a file failed, 2 bad command line,\n"
                  "3 an exchange-format export or import dropped shapes (listed in its report).",
        "markora-dataset"};
    app.set_version_flag(
        "-V,--version", std::string("markora-dataset ") + MARKORA_VERSION, "Print the version and exit");
    app.require_subcommand(1);
    // Options of the program itself may also follow the subcommand.
    app.fallthrough();
    std::int64_t max_pixels = DEFAULT_MAX_IMAGE_PIXELS;
    app.add_option("--max-image-pixels", max_pixels,
           "Refuse images with more pixels than this before decoding them (default 2^30)")
        ->check(CLI::PositiveNumber);

    std::vector<std::string> check_files;
    CLI::App* check = app.add_subcommand("check",
        "Check each label file against its image; prints \"ok FILE\" "
        "or \"FAIL FILE: reason\" per file.");
    check->add_option("files", check_files, "Label files (.json)")->required();
    // Zero stands for "not given": the check below refuses a typed 0, and the call to run_check()
    // replaces it with default_jobs().
    int check_jobs = 0;
    check
        ->add_option("-j,--jobs", check_jobs,
            "Files checked at once (default: the number of cores); the lines "
            "come out in the order of the files")
        ->check(CLI::PositiveNumber);

    ExportOptions export_options;
    CLI::App* exporter = app.add_subcommand("export",
        "Write DIR/<name>/image.png, class.png, instance.png and labels.txt for each label file.\n"
        "class.png and instance.png are palette PNGs in the label colours; an image with more than 254\n"
        "instances gets a 16-bit grey instance.png instead.");
    exporter->add_option("files", export_options.files, "Label files (.json)")->required();
    exporter->add_option("-o,--out", export_options.out, "Output folder")->required();
    exporter->add_option("-l,--labels", export_options.labels,
        "Class names, one per line, the first the background (value 0); without it the values "
        "follow the first appearance of each label, with _background_ as 0");
    export_options.png_level_option = exporter->add_option("--png-level", export_options.png_level,
        "zlib level of the PNGs written, 0 (fastest, largest) to 9 (smallest, slowest); the pixels are the "
        "same at every level (default 1)");
    // Its jobs member also serves the plain label image export, which is why run_export() below is
    // given exchange.jobs.
    ExchangeCli exchange;
    add_exchange_export_options(exporter, exchange);
    add_exchange_subcommands(app, exchange);

    // The constructor registers its commands on app, so it has to run before the parse.
    const LabelCareCommands label_care(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version through this exception too, with status 0; its
        // various error codes are all folded into 2.
        const int status = app.exit(e);
        return status == 0 ? 0 : EXIT_USAGE;
    }

    // Set before any command is dispatched, so the limit holds for whichever one runs.
    set_max_image_pixels(max_pixels);
    // Tested before the other commands because export is shared: its format and options decide
    // which of the two exporters runs. The call stands outside the try block below because
    // run_exchange_command() turns exceptions into exit statuses itself.
    if (is_exchange_command(exporter, exchange)) {
        if (export_options.png_level_option->count())
            return usage_error("--png-level needs --format labelimages");
        return run_exchange_command(export_options.files, export_options.out, export_options.labels, exchange);
    }
    try {
        if (label_care.chosen())
            return label_care.run(argc, argv);
        if (*check)
            return run_check(check_files, check_jobs > 0 ? check_jobs : default_jobs());
        // Exactly one subcommand is required, so once the others are ruled out this is the export
        // to label images.
        return run_export(export_options, exchange.jobs > 0 ? exchange.jobs : default_jobs());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "markora-dataset: %s\n", e.what());
        return EXIT_FILE_FAILED;
    }
}
