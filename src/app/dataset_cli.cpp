// markora-dataset: the dataset utilities for scripts and CI pipelines.
//   markora-dataset check FILE.json...
//   markora-dataset export FILE.json... --out DIR [--labels LABELS.txt]
// Exit status: 0 all files good, 1 a file failed, 2 bad command line.
#include "core/file_io.h"
#include "core/file_names.h"
#include "dataset/dataset.h"
#include "dataset/label_images_export.h"
#include "cli_paths.h"
#include "labels_cli.h"
#include "dataset_exchange_cli.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace markora;

namespace {

constexpr int EXIT_FILE_FAILED = 1;
constexpr int EXIT_USAGE = 2;
// Fewer files than this finish before a progress line would help.
constexpr std::size_t PROGRESS_MIN_FILES = 4;

/// Result lines on standard output; on a terminal, a progress line on standard error that is
/// cleared before each result line so the two never mix.
class Report
{
public:
    explicit Report(std::size_t total)
        : _total(total), _progress(total >= PROGRESS_MIN_FILES && isatty(STDERR_FILENO))
    {
    }

    ~Report() { clearProgress(); }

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
        ++_failures;
        line("FAIL " + file + ": " + reason);
    }
    std::size_t failures() const { return _failures; }

private:
    void line(const std::string& text)
    {
        clearProgress();
        std::fprintf(stdout, "%s\n", text.c_str());
        std::fflush(stdout);
    }

    void clearProgress()
    {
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

std::string text(const QString& s)
{
    return s.toStdString();
}

/// The reason of a failed sanity check, naming the condition; nullopt when the file is good.
std::optional<std::string> check_reason(const QString& file)
{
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

int run_check(const std::vector<std::string>& files)
{
    Report report(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        report.start(i, files[i]);
        const std::optional<std::string> reason = check_reason(path_arg(files[i]));
        if (reason)
            report.failed(files[i], *reason);
        else
            report.ok(files[i]);
    }
    return report.failures() ? EXIT_FILE_FAILED : EXIT_SUCCESS;
}

struct ExportOptions
{
    std::vector<std::string> files;
    std::string out;
    std::string labels;
};

int run_export(const ExportOptions& options)
{
    LabelNameToValue labels{{QStringLiteral("_background_"), 0}};
    if (!options.labels.empty()) {
        try {
            labels = read_labels(path_arg(options.labels));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "markora-dataset: %s\n", e.what());
            return EXIT_USAGE;
        }
    }
    const QDir out(path_arg(options.out));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "markora-dataset: cannot create the output folder %s\n", options.out.c_str());
        return EXIT_FILE_FAILED;
    }

    Report report(options.files.size());
    std::map<QString, std::string> taken; // output folder -> the file that filled it
    std::vector<std::pair<QString, std::size_t>> written; // folder, number of classes in its labels.txt
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        const std::string& name = options.files[i];
        report.start(i, name);
        const QString file = path_arg(name);
        try {
            const QString dir = output_folder(out, file);
            require_inside(out, dir);
            const auto previous = taken.find(dir);
            if (previous != taken.end())
                throw std::runtime_error("the output folder " + path_text(dir) + " is already taken by " + previous->second
                                         + " in this run");
            labels = export_label_images(file, out, labels, options.labels);
            taken.emplace(dir, name);
            written.emplace_back(dir, labels.size());
            report.ok(name);
        } catch (const std::exception& e) {
            report.failed(name, e.what());
        }
    }

    // Classes first met in later files: every folder lists the classes of the whole run, so
    // that the values mean the same in all of them.
    const QByteArray all_labels = labels_text(labels);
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
    keep_file_names_byte_exact();
    QCoreApplication qt(argc, argv);

    CLI::App app{"Dataset utilities of Markora: check label files against their images, and export\n"
                 "them as class and instance label PNGs.\n"
                 "Exit status: 0 all files good, 1 a file failed, 2 bad command line,\n"
                 "3 an exchange-format export or import dropped shapes (listed in its report).",
                 "markora-dataset"};
    app.require_subcommand(1);

    std::vector<std::string> check_files;
    CLI::App* check = app.add_subcommand("check", "Check each label file against its image; prints \"ok FILE\" "
                                                  "or \"FAIL FILE: reason\" per file.");
    check->add_option("files", check_files, "Label files (.json)")->required();

    ExportOptions export_options;
    CLI::App* exporter = app.add_subcommand(
        "export", "Write DIR/<name>/image.png, class.png, instance.png and labels.txt for each label file.\n"
                  "class.png and instance.png are palette PNGs in the label colours; an image with more than 254\n"
                  "instances gets a 16-bit grey instance.png instead.");
    exporter->add_option("files", export_options.files, "Label files (.json)")->required();
    exporter->add_option("-o,--out", export_options.out, "Output folder")->required();
    exporter->add_option("-l,--labels", export_options.labels,
                         "Class names, one per line, the first the background (value 0); without it the values "
                         "follow the first appearance of each label, with _background_ as 0");
    ExchangeCli exchange;
    add_exchange_export_options(exporter, exchange);
    add_exchange_subcommands(app, exchange);

    const LabelCareCommands label_care(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? 0 : EXIT_USAGE;
    }

    if (is_exchange_command(exporter, exchange))
        return run_exchange_command(export_options.files, export_options.out, export_options.labels, exchange);
    try {
        if (label_care.chosen())
            return label_care.run(argc, argv);
        if (*check)
            return run_check(check_files);
        return run_export(export_options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "markora-dataset: %s\n", e.what());
        return EXIT_FILE_FAILED;
    }
}
