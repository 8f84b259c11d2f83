// markora-dataset: the dataset utilities for scripts and CI pipelines.
//   markora-dataset check FILE.json...
//   markora-dataset export FILE.json... --out DIR [--labels LABELS.txt]
// Exit status: 0 all files good, 1 a file failed, 2 bad command line.
#include "core/file_io.h"
#include "core/file_names.h"
#include "dataset/dataset.h"
#include "dataset_exchange_cli.h"

#include <CLI/CLI.hpp>
#include <QBuffer>
#include <QCoreApplication>
#include <QImageWriter>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
// Qt's PNG writer maps quality 80 to zlib level 1.
constexpr int PNG_FAST_QUALITY = 80;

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

/// A path as the bytes the system knows it by, so that messages name the very file.
std::string path_text(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

/// A path given on the command line, byte for byte.
QString path_arg(const std::string& arg)
{
    return QFile::decodeName(QByteArray::fromStdString(arg));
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

/// Class names of a labels file, one per line, the first the background (value 0).
LabelNameToValue read_labels(const QString& path)
{
    QFile file;
    QString why;
    if (!open_regular_file(file, path, why))
        throw std::runtime_error("Cannot read " + path_text(path) + ": " + text(why));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("Cannot read " + path_text(path) + ": " + text(file.errorString()));
    LabelNameToValue labels;
    int line_number = 0;
    for (const QByteArray& line : bytes.split('\n')) {
        ++line_number;
        QString name = QString::fromUtf8(line).trimmed();
        if (line_number == 1 && name.startsWith(QChar(0xFEFF)))
            name = name.mid(1).trimmed();
        if (name.isEmpty())
            continue;
        const int value = static_cast<int>(labels.size());
        if (!labels.emplace(name, value).second)
            throw std::runtime_error(path_text(path) + ":" + std::to_string(line_number) + ": the class \"" + text(name)
                                     + "\" is listed twice");
    }
    if (labels.empty())
        throw std::runtime_error(path_text(path) + " lists no class");
    return labels;
}

void write_atomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    QString why;
    if (!file.open(QIODevice::WriteOnly) || !write_all(file, bytes))
        why = file.errorString();
    else if (commit_atomically(file, why))
        return;
    throw std::runtime_error("Cannot write " + path_text(path) + ": " + text(why));
}

QByteArray labels_text(const LabelNameToValue& labels)
{
    std::map<int, QString> by_value;
    for (const auto& [name, value] : labels)
        by_value.emplace(value, name);
    QByteArray out;
    for (const auto& [value, name] : by_value)
        out += QByteArray::number(value) + ' ' + name.toUtf8() + '\n';
    return out;
}

/// The image as PNG: PNG data as it is, anything else encoded with fast compression (photos
/// hardly shrink further, and the default level makes large images slow to export).
QByteArray png_data(const QByteArray& img_data, const QImage& image)
{
    if (img_data.startsWith("\x89PNG\r\n\x1a\n"))
        return img_data;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(PNG_FAST_QUALITY);
    if (!writer.write(image))
        throw std::runtime_error("Cannot encode the image as PNG: " + text(writer.errorString()));
    return bytes;
}

double max_value(const cv::Mat& lbl)
{
    double max = 0;
    cv::minMaxIdx(lbl, nullptr, &max);
    return max;
}

// Instance numbers beyond a palette's 254 colours go to a 16-bit grey PNG instead.
constexpr double MAX_PALETTE_VALUE = 254;
constexpr double MAX_GREY16_VALUE = 65535;

/// The instance label image as a 16-bit grey PNG, for images with more instances than a palette holds.
void save_grey16(const QString& path, const cv::Mat& ins)
{
    QImage image(ins.cols, ins.rows, QImage::Format_Grayscale16);
    if (image.isNull())
        throw std::runtime_error("Cannot make the image for " + text(path));
    for (int row = 0; row < ins.rows; ++row) {
        const int* from = ins.ptr<int>(row);
        auto* to = reinterpret_cast<quint16*>(image.scanLine(row));
        for (int col = 0; col < ins.cols; ++col)
            to[col] = static_cast<quint16>(from[col]);
    }
    QSaveFile file(path);
    QString why;
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG"))
        why = file.errorString();
    else if (commit_atomically(file, why))
        return;
    throw std::runtime_error("Cannot write " + path_text(path) + ": " + text(why));
}

/// The folder the outputs of `file` go to: the file's name without its extension, inside `out`.
QString output_folder(const QDir& out, const QString& file)
{
    const QString stem = QFileInfo(file).completeBaseName();
    if (stem.isEmpty() || stem == QLatin1String(".") || stem == QLatin1String("..") || stem.contains(QLatin1Char('/'))
        || stem.contains(QLatin1Char('\\')))
        throw std::runtime_error("the file name gives no usable output folder name (\"" + path_text(stem) + "\")");
    return out.filePath(stem);
}

/// Throws unless `path`, with every symbolic link on its way followed (as the writers do),
/// stays inside the output folder `out`.
void require_inside(const QDir& out, const QString& path)
{
    QString root = out.canonicalPath();
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    const QFileInfo info(path);
    QString resolved;
    if (info.exists()) {
        resolved = info.canonicalFilePath();
    } else if (!info.isSymLink()) {
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (!folder.isEmpty())
            resolved = QDir(folder).filePath(info.fileName());
    }
    if (resolved.isEmpty() || !resolved.startsWith(root))
        throw std::runtime_error("the output path " + path_text(path) + " leads outside the output folder");
}

struct ExportOptions
{
    std::vector<std::string> files;
    std::string out;
    std::string labels;
};

int run_export(const ExportOptions& options)
{
    const bool fixed_labels = !options.labels.empty();
    LabelNameToValue labels{{QStringLiteral("_background_"), 0}};
    if (fixed_labels) {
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
            const LabelFile label_file(file);
            if (!label_file.imageData)
                throw std::runtime_error("the label file holds no image");
            const QImage image = img_data_to_pil(*label_file.imageData);

            LabelNameToValue file_labels = labels;
            for (const ShapeRecord& shape : label_file.shapes) {
                if (file_labels.count(shape.label))
                    continue;
                if (fixed_labels)
                    throw std::runtime_error("the label \"" + text(shape.label) + "\" is not listed in "
                                             + options.labels);
                file_labels.emplace(shape.label, static_cast<int>(file_labels.size()));
            }
            const auto [cls, ins] = shapes_to_label({image.height(), image.width()}, label_file.shapes, file_labels);
            // Everything that can refuse the file is decided before its first output is written.
            if (max_value(cls) > MAX_PALETTE_VALUE)
                throw std::runtime_error("a class value above 254 does not fit an 8-bit palette PNG");
            const double instances = max_value(ins);
            if (instances > MAX_GREY16_VALUE)
                throw std::runtime_error("more than 65535 instances do not fit a 16-bit PNG");

            if (!QDir().mkpath(dir))
                throw std::runtime_error("cannot create the folder " + path_text(dir));
            const QDir target(dir);
            const QString image_png = target.filePath(QStringLiteral("image.png"));
            const QString class_png = target.filePath(QStringLiteral("class.png"));
            const QString instance_png = target.filePath(QStringLiteral("instance.png"));
            const QString labels_txt = target.filePath(QStringLiteral("labels.txt"));
            for (const QString& output : {dir, image_png, class_png, instance_png, labels_txt})
                require_inside(out, output);
            write_atomically(image_png, png_data(*label_file.imageData, image));
            lblsave(class_png, cls);
            if (instances <= MAX_PALETTE_VALUE)
                lblsave(instance_png, ins);
            else
                save_grey16(instance_png, ins);
            write_atomically(labels_txt, labels_text(file_labels));

            labels = std::move(file_labels);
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

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? 0 : EXIT_USAGE;
    }

    if (is_exchange_command(exporter, exchange))
        return run_exchange_command(export_options.files, export_options.out, export_options.labels, exchange);
    try {
        if (*check)
            return run_check(check_files);
        return run_export(export_options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "markora-dataset: %s\n", e.what());
        return EXIT_FILE_FAILED;
    }
}
