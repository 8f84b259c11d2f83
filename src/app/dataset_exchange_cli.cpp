/*
 * Exports label files to the COCO, VOC, YOLO and MOT formats, imports the first three, and joins
 * COCO files. The two add functions bind command-line options to one ExchangeCli, which the parser
 * fills in and which therefore has to outlive the parse. After parsing, is_exchange_command()
 * decides whether the run belongs here, and run_exchange_command() then picks the import, the
 * merge or the export. Exports and imports end in a report that is printed and sets the exit
 * status, while exceptions become status 2 for bad arguments and 1 for other failures.
 */
#include "dataset_exchange_cli.h"

#include "cli_paths.h"
#include "dataset/exchange.h"
#include "dataset/label_images_export.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace markora {

namespace {

constexpr int EXIT_FILE_FAILED = 1;
constexpr int EXIT_USAGE = 2;

int usage_error(const std::string& message)
{
    std::fprintf(stderr, "markora-dataset: %s\n", message.c_str());
    return EXIT_USAGE;
}

/// Label files given directly, and every .json under folders given, except inside `out`.
QStringList label_files(const std::vector<std::string>& arguments, const QString& out)
{
    const QString skip = QFileInfo(out).absoluteFilePath() + QLatin1Char('/');
    QStringList files;
    for (const std::string& argument : arguments) {
        const QString path = path_arg(argument);
        // Whatever is not a folder passes through unchanged, a path that does not exist included,
        // and is not tested against skip.
        if (!QFileInfo(path).isDir()) {
            files.append(path);
            continue;
        }
        // QDirIterator promises no particular order, and the list is not sorted here.
        QDirIterator walk(path, {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString file = walk.next();
            if (!QFileInfo(file).absoluteFilePath().startsWith(skip))
                files.append(file);
        }
    }
    return files;
}

// Returns an empty function when standard error is not a terminal, so logs get no escape codes.
ExchangeProgress terminal_progress()
{
    if (!isatty(STDERR_FILENO))
        return {};
    return [](std::size_t done, std::size_t total) {
        // Goes back to the start of the line and erases it before drawing, so a shorter text
        // leaves no remains; the last step erases the counter altogether.
        std::fprintf(stderr, "\r\033[K[%zu/%zu]", done, total);
        if (done == total)
            std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        return true;
    };
}

// The report goes to standard output, apart from the progress on standard error. Its contents also
// decide the exit status.
int finish(const ExchangeReport& report)
{
    std::fputs(report.text().toUtf8().constData(), stdout);
    std::fflush(stdout);
    return exit_status(report);
}

int run_export(const std::vector<std::string>& arguments, const std::string& out, const std::string& labels,
    const ExchangeCli& cli)
{
    // The options are checked and the labels file is read before the folders are searched, so a
    // bad command line ends the run before an exporter is called.
    ExchangeOptions options;
    options.jobs = cli.jobs;
    // The parser admits only three task names, so the last branch means detect.
    options.yolo_task = cli.task == "segment" ? YoloTask::Segment
        : cli.task == "pose"                  ? YoloTask::Pose
                                              : YoloTask::Detect;
    options.voc_keep_images = cli.voc_images == "keep";
    options.val_fraction = cli.val_fraction;
    // Passed on only when typed; otherwise the default of ExchangeOptions stands rather than the 0
    // held in cli.
    if (cli.line_width_option && cli.line_width_option->count())
        options.line_width = cli.line_width;
    // "2/4" gives index 2 of 4, counting from 1. "0/4" and "5/4" fail the range test, "2/x" fails
    // the conversion, and "2" has no second part, so both flags stay false and it is refused too.
    if (!cli.shard.empty()) {
        const QStringList parts = QString::fromStdString(cli.shard).split(QLatin1Char('/'));
        bool ok_k = false, ok_n = false;
        if (parts.size() == 2) {
            options.shard_index = parts[0].toInt(&ok_k);
            options.shard_count = parts[1].toInt(&ok_n);
        }
        if (!ok_k || !ok_n || options.shard_count < 1 || options.shard_index < 1
            || options.shard_index > options.shard_count)
            return usage_error("--shard takes K/N with 1 <= K <= N, not " + cli.shard);
    }
    if (!labels.empty()) {
        try {
            // A labels file that cannot be read counts as a bad command line (status 2), not as a
            // failed label file.
            options.labels = read_labels(path_arg(labels));
        } catch (const std::exception& e) {
            return usage_error(e.what());
        }
    }
    options.frame_rate = cli.frame_rate;
    // These tests look for more than one shard, so "1/1" is accepted with every format.
    if (options.shard_count > 1 && cli.format == "mot")
        return usage_error("--shard does not apply to --format mot: each video's ground truth is written whole");
    // COCO is exempt because merge-coco renumbers the categories when it joins the shards. The
    // other formats have no such step here, so the numbering must be fixed beforehand by --labels.
    if (options.shard_count > 1 && cli.format != "coco" && !options.labels)
        return usage_error("--shard with --format " + cli.format
            + " needs --labels, so that every shard numbers "
              "the classes alike");
    options.progress = terminal_progress();

    const QString out_dir = path_arg(out);
    const QStringList files = label_files(arguments, out_dir);
    if (cli.format == "coco")
        return finish(export_coco(files, out_dir, options));
    if (cli.format == "voc")
        return finish(export_voc(files, out_dir, options));
    if (cli.format == "mot")
        return finish(export_mot(files, out_dir, options));
    // YOLO is what remains: the parser limits the names, and run_exchange_command() has already
    // turned labelimages away.
    return finish(export_yolo(files, out_dir, options));
}

// The format was checked by the parser, so the final call can only mean yolo.
int run_import(const ExchangeCli& cli)
{
    ImportOptions options;
    options.with_image_data = cli.with_image_data;
    options.images = path_arg(cli.images);
    const QString source = path_arg(cli.source);
    const QString out = path_arg(cli.import_out);
    if (cli.import_format == "coco")
        return finish(import_coco(source, out, options));
    if (cli.import_format == "voc")
        return finish(import_voc(source, out, options));
    return finish(import_yolo(source, out, options));
}

} // namespace

void add_exchange_export_options(CLI::App* exporter, ExchangeCli& cli)
{
    // Not listed in exchange_only, since the format itself is what tells the two kinds of export
    // apart.
    exporter
        ->add_option("-f,--format", cli.format,
            "labelimages (the default): class and instance PNGs per file; coco: annotations.json and "
            "images/; voc: Annotations/, JPEGImages/, SegmentationClass/, SegmentationObject/, "
            "ImageSets/Main/train.txt, ImageSets/Segmentation/train.txt; yolo: images/, labels/, data.yaml; "
            "mot: per video <name>/gt/gt.txt, seqinfo.ini, img1/. The exchange formats write "
            "export-report.txt and exit with 3 when a shape was dropped")
        ->check(CLI::IsMember({"labelimages", "coco", "voc", "yolo", "mot"}));
    // Options put in exchange_only have two uses: one of them is enough to route the export here,
    // and with the labelimages format it is then refused by name.
    cli.exchange_only.push_back(
        exporter
            ->add_option("--task", cli.task,
                "yolo: detect (boxes, the default), segment (polygons) or pose (boxes with keypoints)")
            ->check(CLI::IsMember({"detect", "segment", "pose"})));
    // Kept under its own name as well, because run_export() has to know whether a width was given.
    cli.line_width_option = exporter
                                ->add_option("--line-width", cli.line_width,
                                    "Export lines, line strips and points as polygons this many pixels wide "
                                    "(without it they are dropped and reported)")
                                ->check(CLI::PositiveNumber);
    cli.exchange_only.push_back(cli.line_width_option);
    // Left out of exchange_only because the label image export uses the same value; listing it
    // would make a plain export with -j fail.
    exporter
        ->add_option("-j,--jobs", cli.jobs,
            "Files processed at once (default: the number of cores); the output "
            "is the same for any number")
        ->check(CLI::NonNegativeNumber);
    cli.exchange_only.push_back(exporter
                                    ->add_option("--frame-rate", cli.frame_rate,
                                        "mot: frames per second for seqinfo.ini (default: the video's, found beside "
                                        "its frames folder, else 25)")
                                    ->check(CLI::PositiveNumber));
    cli.exchange_only.push_back(exporter->add_option("--shard", cli.shard,
        "K/N: export only the K-th of N slices of the sorted files (COCO writes "
        "annotations-K-of-N.json for merge-coco)"));
    cli.exchange_only.push_back(exporter
                                    ->add_option("--val-fraction", cli.val_fraction,
                                        "F from 0 (the default: everything in train) to 1: that share of the images, "
                                        "chosen by a hash of each file name (adding files never moves the others), "
                                        "goes to a val split: COCO annotations-train.json and annotations-val.json, "
                                        "VOC ImageSets/*/val.txt, YOLO images/val and labels/val")
                                    ->check(CLI::Range(0.0, 1.0)));
    cli.exchange_only.push_back(exporter
                                    ->add_option("--voc-images", cli.voc_images,
                                        "voc: jpeg (the default) encodes images that are not JPEG at quality 95, as "
                                        "the devkit holds them; keep leaves them in their own format")
                                    ->check(CLI::IsMember({"jpeg", "keep"})));
}

void add_exchange_subcommands(CLI::App& app, ExchangeCli& cli)
{
    // Import has its own format and output members, so the labelimages default of the export
    // cannot leak into it. The stored pointers later tell which command was parsed.
    cli.importer = app.add_subcommand("import",
        "Write one label file per image of a COCO, VOC or YOLO dataset "
        "into DIR, referring to the images where they are.");
    cli.importer->add_option("-f,--format", cli.import_format, "coco, voc or yolo")
        ->required()
        ->check(CLI::IsMember({"coco", "voc", "yolo"}));
    cli.importer->add_option("source", cli.source, "coco: the annotations JSON file; voc and yolo: the dataset folder")
        ->required();
    cli.importer->add_option("-o,--out", cli.import_out, "Output folder")->required();
    cli.importer->add_flag("--with-image-data", cli.with_image_data, "Embed each image in its label file");
    cli.importer->add_option("--images", cli.images,
        "coco: the folder of the images (default: images/ beside the "
        "JSON file, else its own folder)");

    cli.merger = app.add_subcommand("merge-coco",
        "Join COCO files (the shards of an export) into one, renumbering "
        "images, annotations and categories.");
    cli.merger->add_option("inputs", cli.merge_inputs, "COCO files, in order")->required();
    cli.merger->add_option("-o,--out", cli.merge_out, "The joined file")->required();
}

// Meaningful only after the parse, since an App converts to true once its command was met and an
// option's count is filled in then.
bool is_exchange_command(const CLI::App* exporter, const ExchangeCli& cli)
{
    if ((cli.importer && *cli.importer) || (cli.merger && *cli.merger))
        return true;
    if (!exporter || !*exporter)
        return false;
    bool exchange_option = false;
    // "export --task segment" without a format lands here on purpose: run_exchange_command()
    // answers it with an error instead of the option being ignored.
    for (const CLI::Option* option : cli.exchange_only)
        exchange_option = exchange_option || option->count() > 0;
    return cli.format != "labelimages" || exchange_option;
}

int run_exchange_command(
    const std::vector<std::string>& files, const std::string& out, const std::string& labels, const ExchangeCli& cli)
{
    try {
        if (cli.importer && *cli.importer)
            return run_import(cli);
        // A merge has no report: it either throws or ends with status 0.
        if (cli.merger && *cli.merger) {
            QStringList inputs;
            for (const std::string& input : cli.merge_inputs)
                inputs.append(path_arg(input));
            merge_coco(inputs, path_arg(cli.merge_out));
            return EXIT_SUCCESS;
        }
        if (cli.format == "labelimages") {
            // Names the first such option in order of registration, not in the order typed.
            for (const CLI::Option* option : cli.exchange_only)
                if (option->count())
                    return usage_error(option->get_name() + " needs --format coco, voc, yolo or mot");
        }
        // The invalid_argument handler below has to precede the one for its base class
        // std::exception, or bad arguments would give status 1 instead of 2.
        return run_export(files, out, labels, cli);
    } catch (const std::invalid_argument& e) {
        return usage_error(e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "markora-dataset: %s\n", e.what());
        return EXIT_FILE_FAILED;
    }
}

} // namespace markora
