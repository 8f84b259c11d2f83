#include "labels_cli.h"
#include "cli_paths.h"

#include "dataset/file_jobs.h"
#include "dataset/label_document.h"
#include "dataset/label_lint.h"
#include "dataset/label_rewrite.h"
#include "dataset/label_stats.h"
#include "dataset/leftovers.h"
#include "dataset/relabel.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace markora {

namespace {

// Covers more than lint findings: unreadable files, refused restores and a run stopped midway end
// with it too.
constexpr int EXIT_FINDINGS = 1;
constexpr int EXIT_USAGE = 2;
// Fewer files than this finish before a progress line would help.
constexpr std::size_t PROGRESS_MIN_FILES = 4;

// The order here is the column order of the stats table; type_columns() adds other types after
// these.
const char* const kTypes[] = {"polygon", "rectangle", "circle", "line", "point", "linestrip"};

std::string text(const QString& s)
{
    return s.toStdString();
}

/// Result lines on standard output; on a terminal, a progress line on standard error that is
/// cleared before each result line so the two never mix.
class Progress
{
public:
    // The verb is kept as a pointer, so the text has to outlive the object; the callers pass
    // string literals.
    Progress(std::size_t total, const char* verb)
        : _total(total)
        , _verb(verb)
        , _shown(false)
        , _on(total >= PROGRESS_MIN_FILES && isatty(STDERR_FILENO))
    {
    }
    ~Progress() { clear(); }

    void update(std::size_t done)
    {
        if (!_on)
            return;
        // Erases and redraws in a single write, so a new count replaces the old one in place.
        std::fprintf(stderr, "\r\033[K%s: %zu/%zu files", _verb, done, _total);
        std::fflush(stderr);
        _shown = true;
    }
    void out(const std::string& line)
    {
        clear();
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
    }
    void err(const std::string& line)
    {
        // Without this the message would continue on the end of the progress line.
        clear();
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    // Public because the commands print their closing summaries directly, not through out() or
    // err(), and have to erase the line themselves first.
    void clear()
    {
        if (_shown) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            _shown = false;
        }
    }

private:
    std::size_t _total;
    const char* _verb;
    bool _shown;
    bool _on;
};

// Joined with single spaces and without quoting, as a record to read: the label "a b" cannot be
// told from two arguments.
std::string command_line(int argc, char** argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i)
            line += ' ';
        line += argv[i];
    }
    return line;
}

// On failure the message is already printed, so a caller that gets nullopt only has to return
// EXIT_USAGE.
std::optional<QStringList> label_files(const std::vector<std::string>& paths)
{
    QStringList given;
    for (const std::string& path : paths)
        given.append(path_arg(path));
    try {
        return find_label_files(given);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "markora-dataset: %s\n", e.what());
        return std::nullopt;
    }
}

/// The allowed labels: the lines of a file, or a comma-separated list.
std::set<std::string> read_allowed_labels(const std::string& value)
{
    // A set, so repeated names count once.
    std::set<std::string> labels;
    const QString given = path_arg(value);
    // An existing file takes precedence: a value is split at commas only when no file of that name
    // is found.
    if (QFileInfo(given).isFile()) {
        QFile file(given);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            throw std::runtime_error("cannot read " + value + ": " + text(file.errorString()));
        QTextStream in(&file);
        // Set explicitly, because a Qt 5 text stream otherwise decodes with the locale's codec and
        // could garble names that are not ASCII.
        in.setCodec("UTF-8");
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (!line.isEmpty())
                labels.insert(text(line));
        }
    } else {
        // "car, bus," gives car and bus: the empty part after the last comma is dropped and the
        // blank before bus is trimmed.
        for (const QString& label : given.split(QLatin1Char(','), Qt::SkipEmptyParts))
            labels.insert(text(label.trimmed()));
    }
    // Reached by an empty file as well as an empty list; run_lint() turns the exception into a
    // usage error.
    if (labels.empty())
        throw std::runtime_error("--labels lists no label");
    return labels;
}

// A whole of 0 gives "0.0%" instead of a division by zero; 1 of 3 gives "33.3%".
std::string percent(long long part, long long whole)
{
    char buffer[32];
    std::snprintf(
        buffer, sizeof buffer, "%.1f%%", whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
    return buffer;
}

/// Columns padded to their widest cell; the first column left-aligned, the others right-aligned.
void print_table(const std::vector<std::vector<std::string>>& rows)
{
    std::vector<int> width;
    // Measures in UTF-16 units instead of bytes, so an accented letter that takes two bytes in
    // UTF-8 is not counted as two columns.
    const auto cells = [](const std::string& s) { return QString::fromStdString(s).size(); };
    for (const auto& row : rows) {
        // Grows to the longest row seen so far, so rows may differ in length.
        width.resize(std::max(width.size(), row.size()), 0);
        for (std::size_t c = 0; c < row.size(); ++c)
            width[c] = std::max(width[c], cells(row[c]));
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            // Never negative, because the first pass made each width at least as large as every
            // cell in its column. With widths 5 and 3, "cat" and "12" become "cat", two blanks of
            // padding, the two-blank gap, one blank and "12".
            const std::string pad(static_cast<std::size_t>(width[c] - cells(row[c])), ' ');
            line += c == 0 ? row[c] + pad : "  " + pad + row[c];
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

std::vector<std::pair<std::string, LabelCount>> labels_by_count(const LabelStats& stats)
{
    std::vector<std::pair<std::string, LabelCount>> labels(stats.labels.begin(), stats.labels.end());
    // Most shapes first. The sort is stable, so labels with equal counts stay in the order of
    // stats.labels and the output is repeatable.
    std::stable_sort(
        labels.begin(), labels.end(), [](const auto& a, const auto& b) { return a.second.shapes > b.second.shapes; });
    return labels;
}

/// The six shape types, then any other type met (the empty name stands for invalid entries).
std::vector<std::string> type_columns(const LabelStats& stats)
{
    // Each further type is appended once, at its first appearance, so the fixed columns keep their
    // places.
    std::vector<std::string> types(std::begin(kTypes), std::end(kTypes));
    for (const auto& [label, count] : stats.labels)
        for (const auto& [type, n] : count.by_type)
            if (std::find(types.begin(), types.end(), type) == types.end())
                types.push_back(type);
    return types;
}

// Prints up to four kinds of block: the label table, one keypoint table per label that has
// keypoints, and the two flag tables. Blocks without data are left out, together with their blank
// line.
void print_stats_text(const LabelStats& stats)
{
    std::printf("%lld label files, %lld shapes, %zu labels\n", stats.files, stats.shapes, stats.labels.size());
    if (!stats.labels.empty()) {
        const std::vector<std::string> types = type_columns(stats);
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> head {"label", "shapes", "share", "images"};
        for (const std::string& type : types)
            head.push_back(type.empty() ? "(invalid)" : type);
        rows.push_back(head);
        for (const auto& [label, count] : labels_by_count(stats)) {
            // An empty label is shown as a pair of quotes, so its row does not seem to lack a
            // name.
            std::vector<std::string> row {label.empty() ? "\"\"" : label, std::to_string(count.shapes),
                percent(count.shapes, stats.shapes), std::to_string(count.images)};
            for (const std::string& type : types) {
                // by_type holds only the types met for this label, so a missing one is printed as
                // 0 to keep the columns aligned.
                const auto it = count.by_type.find(type);
                row.push_back(std::to_string(it == count.by_type.end() ? 0 : it->second));
            }
            rows.push_back(row);
        }
        std::printf("\n");
        print_table(rows);
    }
    for (const auto& [label, count] : labels_by_count(stats)) {
        if (count.keypoints.empty())
            continue;
        // The counts are indexed by visibility: 2 is visible, 1 hidden and 0 unlabelled, so the
        // columns run from the highest index down.
        std::vector<std::vector<std::string>> rows {{label + " keypoint", "visible", "hidden", "unlabelled"}};
        for (const auto& [name, n] : count.keypoints)
            rows.push_back({name, std::to_string(n[2]), std::to_string(n[1]), std::to_string(n[0])});
        std::printf("\n");
        print_table(rows);
    }
    // Pairs a title with a pointer to each map, so one loop body serves both without copying them.
    // The first pair spells out its type because the element type of the list is deduced from it.
    for (const auto& [title, flags] :
        {std::pair<const char*, const std::map<std::string, FlagCount>*> {"image flag", &stats.image_flags},
            {"shape flag", &stats.shape_flags}}) {
        if (flags->empty())
            continue;
        std::vector<std::vector<std::string>> rows {{title, "true", "false"}};
        for (const auto& [flag, count] : *flags)
            rows.push_back({flag, std::to_string(count.set), std::to_string(count.unset)});
        std::printf("\n");
        print_table(rows);
    }
}

// Carries the same counts as the text form, but share is a fraction: 1 shape of 4 gives 0.25 here
// and "25.0%" there. Labels again come with the most used first.
void print_stats_json(const LabelStats& stats, const Json& unreadable)
{
    Json out = Json::object();
    out["files"] = stats.files;
    out["shapes"] = stats.shapes;
    Json labels = Json::array();
    for (const auto& [label, count] : labels_by_count(stats)) {
        Json types = Json::object();
        for (const auto& [type, n] : count.by_type)
            types[type] = n;
        labels.push_back({{"label", label}, {"shapes", count.shapes},
            {"share", stats.shapes ? static_cast<double>(count.shapes) / static_cast<double>(stats.shapes) : 0.0},
            {"images", count.images}, {"types", types}});
        // The keypoints key is present only for labels that have some, so a reader has to allow
        // for its absence. The flag lists below are written even when empty.
        if (!count.keypoints.empty()) {
            Json keypoints = Json::object();
            for (const auto& [name, n] : count.keypoints)
                keypoints[name] = {{"visible", n[2]}, {"hidden", n[1]}, {"unlabelled", n[0]}};
            labels.back()["keypoints"] = keypoints;
        }
    }
    out["labels"] = labels;
    for (const auto& [key, flags] :
        {std::pair<const char*, const std::map<std::string, FlagCount>*> {"image_flags", &stats.image_flags},
            {"shape_flags", &stats.shape_flags}}) {
        Json list = Json::array();
        for (const auto& [flag, count] : *flags)
            list.push_back({{"flag", flag}, {"true", count.set}, {"false", count.unset}});
        out[key] = list;
    }
    // Keeps the skipped files in the output itself, so a script sees that the totals are
    // incomplete without reading standard error.
    out["unreadable"] = unreadable;
    std::printf("%s\n", out.dump(2).c_str());
}

} // namespace

// One object serves all the commands, since a single run executes just one of them. The parser
// keeps references to these members, so the object must stay at its address until the parse is
// over; LabelCareCommands holds it through a pointer.
struct LabelCareCommands::Options
{
    CLI::App* labels = nullptr;
    CLI::App* stats = nullptr;
    CLI::App* rename = nullptr;
    CLI::App* merge = nullptr;
    CLI::App* undo = nullptr;
    CLI::App* lint = nullptr;

    // Shared by stats, rename and lint; merge collects its own list below because labels and paths
    // arrive mixed.
    std::vector<std::string> paths;
    std::vector<std::string> merge_items; // sources, then paths: split by where --into stood
    std::string old_label, new_label, into;
    // Has two roles: the file to write for rename, merge and lint, and the file to read for undo.
    std::string manifest;
    std::string allowed_labels;
    bool json = false;
    bool dry_run = false;
    bool reformat = false;
    bool fix = false;
    // Starts at the real default rather than 0, so the commands use it without a further test.
    int jobs = default_jobs();

    void add_jobs(CLI::App* command)
    {
        command->add_option("-j,--jobs", jobs, "Files worked on at once (default: the number of cores)")
            ->check(CLI::PositiveNumber);
    }
    // The options that rename, merge and lint have in common. Undo declares its own dry run
    // because its manifest is a required positional.
    void add_rewrite(CLI::App* command, const char* dry_run_text)
    {
        command->add_flag("-n,--dry-run", dry_run, dry_run_text);
        command->add_option("--manifest", manifest,
            "Where to record the changes for `labels undo` (default: .markora-relabel-DATE.json in "
            "the current folder); an existing file is never replaced");
        command->add_flag("--reformat", reformat,
            "Also rewrite files that are not in Markora's written form; their layout, number "
            "spelling and key order become Markora's");
        add_jobs(command);
    }

    int run_stats(int argc, char** argv) const;
    int run_relabel(const LabelChanges& changes, const std::vector<std::string>& paths, int argc, char** argv) const;
    int run_undo() const;
    int run_lint(int argc, char** argv) const;
    // Three outcomes: nullopt means refused, with the message printed; a null pointer means a dry
    // run that records nothing; otherwise the pointer refers to the manifest owned by holder and
    // is valid only as long as holder lives.
    std::optional<ChangeManifest*> open_manifest(std::unique_ptr<ChangeManifest>& holder, int argc, char** argv) const;
};

// Only registers the commands; the values are in place after the caller has parsed, so chosen()
// and run() must wait until then.
LabelCareCommands::LabelCareCommands(CLI::App& app)
    : _o(std::make_unique<Options>())
{
    Options& o = *_o;
    o.labels = app.add_subcommand("labels", "See and change the labels of many label files at once.");
    o.labels->require_subcommand(1);

    o.stats = o.labels->add_subcommand("stats",
        "Per label: shapes by type, share of all shapes and images; image "
        "and shape flags. Folders are searched recursively for label files.");
    o.stats->add_option("paths", o.paths, "Label files or folders")->required();
    o.stats->add_flag("--json", o.json, "Print the counts as JSON");
    o.add_jobs(o.stats);

    o.rename = o.labels->add_subcommand("rename",
        "Rename a label in every label file that uses it; other files "
        "are not touched. Prints \"changed FILE: N shapes\" per file.");
    o.rename->add_option("old", o.old_label, "The label to rename")->required();
    o.rename->add_option("new", o.new_label, "Its new name")->required();
    o.rename->add_option("paths", o.paths, "Label files or folders")->required();
    o.add_rewrite(o.rename, "List the files that would change and change nothing");

    o.merge = o.labels->add_subcommand("merge", "Merge labels into one: labels merge A B ... --into NEW PATH...");
    // Two lists of open length cannot be told apart by the parser, so labels and paths are taken
    // as one and run() divides them.
    o.merge
        ->add_option("labels-and-paths", o.merge_items,
            "The labels to merge, then (after --into NEW) the label "
            "files or folders")
        ->required();
    o.merge->add_option("--into", o.into, "The label they become")->required();
    o.add_rewrite(o.merge, "List the files that would change and change nothing");

    o.undo = o.labels->add_subcommand("undo", "Restore the files a manifest records, refusing any file changed since.");
    o.undo->add_option("manifest", o.manifest, "A manifest written by labels rename, labels merge or lint --fix")
        ->required();
    o.undo->add_flag("-n,--dry-run", o.dry_run, "Tell what would be restored and change nothing");

    // Added to app itself and not under labels, which is why chosen() has to test two commands.
    o.lint = app.add_subcommand("lint",
        "Find problems in label files: one line per finding, \"FILE: CODE: ...\".\n"
        "Exit status: 0 clean, 1 findings, 2 bad command line.");
    o.lint->add_option("paths", o.paths, "Label files or folders")->required();
    o.lint->add_option("--labels", o.allowed_labels,
        "The allowed labels: a file with one per line, or a comma-"
        "separated list");
    o.lint->add_flag("--fix", o.fix,
        "Repair what is safe (clip to the image, drop degenerate shapes and exact "
        "duplicates, drop points beyond those a shape takes), recorded for labels undo");
    o.add_rewrite(o.lint, "With --fix: tell what would be repaired and change nothing");
}

// Defined here, where Options is complete, because destroying the unique_ptr needs the full type.
LabelCareCommands::~LabelCareCommands() = default;

bool LabelCareCommands::chosen() const
{
    return _o->labels->parsed() || _o->lint->parsed();
}

namespace {

/// How many of merge's positional arguments stand before --into: those are the labels, the
/// rest the paths. The command-line parser keeps positionals in order but not where options
/// fell between them.
std::size_t labels_before_into(int argc, char** argv)
{
    // Looks for the words "labels merge" side by side, starting after the program name. If they
    // are not found the count stays 0, and run() then answers with a usage error.
    int i = 1;
    while (i + 1 < argc && !(std::strcmp(argv[i], "labels") == 0 && std::strcmp(argv[i + 1], "merge") == 0))
        ++i;
    std::size_t count = 0;
    // For "labels merge a b --into c x.json" the loop starts at a, counts a and b, and stops at
    // --into with 2.
    for (i += 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--into" || arg.rfind("--into=", 0) == 0)
            break;
        // These take their value from the next argument, which must not be counted as a label.
        // Forms such as --jobs=4 or -j4 are one argument and are passed over by the dash test
        // below.
        if (arg == "--manifest" || arg == "--jobs" || arg == "-j")
            ++i;
        else if (arg.empty() || arg[0] != '-' || arg == "-")
            ++count;
    }
    return count;
}

} // namespace

// Expects chosen() to be true. The labels command requires a subcommand, so whatever is left after
// the four tests is merge.
int LabelCareCommands::run(int argc, char** argv) const
{
    const Options& o = *_o;
    if (o.stats->parsed())
        return o.run_stats(argc, argv);
    if (o.undo->parsed())
        return o.run_undo();
    if (o.lint->parsed())
        return o.run_lint(argc, argv);
    if (o.rename->parsed()) {
        // Refused before any file is searched for or any manifest opened.
        if (o.old_label == o.new_label) {
            std::fprintf(stderr, "markora-dataset: the old and new label are the same\n");
            return EXIT_USAGE;
        }
        return o.run_relabel({{o.old_label, o.new_label}}, o.paths, argc, argv);
    }
    // Capped at the number of items the parser collected, so the iterators below stay in range.
    // With a, b and x.json collected and a count of 2, the sources are a and b and the only path
    // is x.json.
    const std::size_t split = std::min(labels_before_into(argc, argv), o.merge_items.size());
    const std::vector<std::string> sources(o.merge_items.begin(), o.merge_items.begin() + static_cast<long>(split));
    const std::vector<std::string> paths(o.merge_items.begin() + static_cast<long>(split), o.merge_items.end());
    if (sources.empty() || paths.empty()) {
        std::fprintf(stderr,
            "markora-dataset: labels merge takes the labels, then --into NEW, then the label files "
            "or folders\n");
        return EXIT_USAGE;
    }
    // Merging is renaming several labels to the same name, so both commands share run_relabel(). A
    // source given twice just sets the same entry again.
    LabelChanges changes;
    for (const std::string& label : sources)
        changes[label] = o.into;
    return o.run_relabel(changes, paths, argc, argv);
}

// Each file is counted by itself in a job and merged into the total in the second callback, so the
// jobs share no counters.
int LabelCareCommands::Options::run_stats(int, char**) const
{
    const std::optional<QStringList> files = label_files(paths);
    if (!files)
        return EXIT_USAGE;
    struct Result
    {
        std::optional<LabelStats> stats;
        std::string reason;
    };
    // Full size from the start: jobs write to separate elements, and none of them moves while
    // others are in use.
    std::vector<Result> results(static_cast<std::size_t>(files->size()));
    LabelStats total;
    Json unreadable = Json::array();
    Progress progress(results.size(), "stats");
    run_file_jobs(
        results.size(), jobs,
        [&](std::size_t i) {
            // Caught inside the job, so an unreadable file is listed and skipped while the rest
            // are still counted.
            try {
                LabelStats stats;
                stats.add(LabelDocument::read(files->at(static_cast<int>(i))));
                results[i].stats = std::move(stats);
            } catch (const std::exception& e) {
                results[i].reason = e.what();
            }
        },
        [&](std::size_t i) {
            Result& r = results[i];
            if (r.stats) {
                total.merge(*r.stats);
            } else {
                const std::string path = text(files->at(static_cast<int>(i)));
                // Sent to standard error so that the JSON on standard output can still be parsed.
                progress.err("markora-dataset: skipped " + path + ": " + r.reason);
                unreadable.push_back({{"path", path}, {"reason", r.reason}});
            }
            // Frees the counts of this file once they are merged, so memory does not grow with the
            // number of files already done.
            r = Result();
            return true;
        },
        [&](std::size_t done) { progress.update(done); });
    progress.clear();
    if (json)
        print_stats_json(total, unreadable);
    else
        print_stats_text(total);
    return unreadable.empty() ? EXIT_SUCCESS : EXIT_FINDINGS;
}

std::optional<ChangeManifest*> LabelCareCommands::Options::open_manifest(
    std::unique_ptr<ChangeManifest>& holder, int argc, char** argv) const
{
    // Converts to an optional that holds a null pointer, which callers must tell apart from
    // nullopt.
    if (dry_run)
        return nullptr;
    QString path = default_manifest_path();
    if (!manifest.empty()) {
        // Made absolute, so the path shown in the undo hint also works from another folder.
        path = QFileInfo(path_arg(manifest)).absoluteFilePath();
        // An existing manifest may be the only means of undoing an earlier run, so it is refused
        // rather than overwritten.
        if (QFileInfo::exists(path)) {
            std::fprintf(
                stderr, "markora-dataset: the manifest %s exists already; it is not replaced\n", manifest.c_str());
            return std::nullopt;
        }
    }
    // Ownership goes to the caller's holder; only the plain pointer is returned.
    holder = std::make_unique<ChangeManifest>(path, command_line(argc, argv));
    return holder.get();
}

int LabelCareCommands::Options::run_relabel(
    const LabelChanges& changes, const std::vector<std::string>& given, int argc, char** argv) const
{
    const std::optional<QStringList> files = label_files(given);
    if (!files)
        return EXIT_USAGE;
    // Skipped in a dry run, which must leave the disk as it is.
    if (!dry_run)
        remove_leftovers_beside(*files); // of an earlier run that was killed
    std::unique_ptr<ChangeManifest> holder;
    // Hides the member of the same name: from here on manifest is the open manifest, not the path
    // typed.
    const std::optional<ChangeManifest*> manifest = open_manifest(holder, argc, argv);
    if (!manifest)
        return EXIT_USAGE;

    using Result = RelabelOutcome;
    std::vector<Result> results(static_cast<std::size_t>(files->size()));
    std::size_t changed_files = 0, changed_shapes = 0, failures = 0;
    Progress progress(results.size(), dry_run ? "checking" : "relabelling");
    try {
        run_file_jobs(
            results.size(), jobs,
            [&](std::size_t i) {
                // In a dry run *manifest is a null pointer, and dry_run is passed along with it.
                results[i] = relabel_label_file(files->at(static_cast<int>(i)), changes, *manifest, reformat, dry_run);
            },
            [&](std::size_t i) {
                const Result& r = results[i];
                const std::string path = text(files->at(static_cast<int>(i)));
                // Unchanged files print nothing. Unreadable files and failed rewrites are worded
                // differently, but both count as failures and lead to status 1.
                if (r.kind == Result::Changed) {
                    ++changed_files;
                    changed_shapes += r.shapes;
                    progress.out((dry_run ? "would change " : "changed ") + path + ": " + std::to_string(r.shapes)
                        + (r.shapes == 1 ? " shape" : " shapes"));
                } else if (r.kind != Result::Unchanged) {
                    ++failures;
                    progress.out((r.kind == Result::Unreadable ? "skipped " : "FAIL ") + path + ": " + r.reason);
                }
                return true;
            },
            [&](std::size_t done) { progress.update(done); });
    } catch (const std::exception& e) {
        // Only the manifest can stop a run: without it no further file may change.
        progress.err(std::string("markora-dataset: ") + e.what());
        return EXIT_FINDINGS;
    }
    progress.clear();
    std::fprintf(stderr, "%s %zu shapes in %zu of %lld files", dry_run ? "Would relabel" : "Relabelled", changed_shapes,
        changed_files, static_cast<long long>(files->size()));
    // holder is empty in a dry run, and an unused manifest gets no undo hint because there is
    // nothing to take back.
    if (holder && holder->used()) {
        holder->finish();
        std::fprintf(stderr, "; to take it back: markora-dataset labels undo %s", text(holder->path()).c_str());
    }
    std::fprintf(stderr, "\n");
    return failures ? EXIT_FINDINGS : EXIT_SUCCESS;
}

// Reads the manifest, clears leftovers, then restores record by record. A refused record does not
// stop the others, but makes the exit status 1.
int LabelCareCommands::Options::run_undo() const
{
    Json records;
    bool complete = true;
    try {
        // The lookup of "files" is inside the try block, so an exception from it is reported as a
        // usage error, like a manifest that cannot be read.
        records = read_change_manifest(path_arg(manifest), &complete)["files"];
    } catch (const std::exception& e) {
        std::fprintf(stderr, "markora-dataset: %s\n", e.what());
        return EXIT_USAGE;
    }
    if (!complete)
        std::fprintf(stderr,
            "markora-dataset: the manifest ends early (its run was interrupted); restoring the %zu "
            "files it records\n",
            records.size());
    if (!dry_run) {
        // A rewrite killed midway left its temporary file beside the file it was writing.
        QStringList recorded;
        // Checks the form of each record before using it, because this pass only gathers paths; a
        // record without a text path is passed over here and still reaches undo_change() below.
        for (const Json& record : records)
            if (record.is_object() && record.contains("path") && record["path"].is_string())
                recorded.append(QString::fromStdString(record["path"].get<std::string>()));
        remove_leftovers_beside(recorded);
    }
    std::size_t restored = 0, refused = 0;
    // Newest first, so a file changed twice in one manifest goes back through each state.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const UndoOutcome outcome = undo_change(*it, dry_run);
        const std::string path = text(outcome.path);
        switch (outcome.kind) {
        case UndoOutcome::Restored:
            ++restored;
            std::printf("%s %s\n", dry_run ? "would restore" : "restored", path.c_str());
            break;
        // Counted neither as restored nor as refused. With one record of each kind the summary
        // says 1 of 3 and the status is 1; without the refused one it would be 0.
        case UndoOutcome::AlreadyRestored:
            std::printf("unchanged %s: it holds its earlier contents already\n", path.c_str());
            break;
        case UndoOutcome::Refused:
            ++refused;
            std::printf("REFUSED %s: %s\n", path.c_str(), text(outcome.reason).c_str());
            break;
        }
    }
    std::fprintf(stderr, "%s %zu of %zu files%s\n", dry_run ? "Would restore" : "Restored", restored, records.size(),
        refused ? "; refused files are left as they are" : "");
    return refused ? EXIT_FINDINGS : EXIT_SUCCESS;
}

// Reads and checks each file in a job and, with --fix, rewrites it there; findings are printed and
// counted in the second callback.
int LabelCareCommands::Options::run_lint(int argc, char** argv) const
{
    LintOptions options;
    options.fix = fix;
    if (!allowed_labels.empty()) {
        try {
            options.labels = read_allowed_labels(allowed_labels);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "markora-dataset: %s\n", e.what());
            return EXIT_USAGE;
        }
    }
    const std::optional<QStringList> files = label_files(paths);
    if (!files)
        return EXIT_USAGE;
    std::unique_ptr<ChangeManifest> holder;
    // Holds a null pointer, not nullopt, so dereferencing it in the jobs is valid even when no
    // manifest was opened.
    std::optional<ChangeManifest*> manifest = nullptr;
    // Without --fix nothing is rewritten, so no manifest is created and a --manifest path is not
    // even looked at.
    if (fix) {
        manifest = open_manifest(holder, argc, argv);
        if (!manifest)
            return EXIT_USAGE;
    }

    struct Result
    {
        LintResult lint;
        std::string unreadable;
        std::string write_failure;
    };
    std::vector<Result> results(static_cast<std::size_t>(files->size()));
    std::size_t findings = 0, fixed = 0, files_with_findings = 0, write_failures = 0;
    Progress progress(results.size(), "lint");
    try {
        run_file_jobs(
            results.size(), jobs,
            [&](std::size_t i) {
                Result& r = results[i];
                LabelDocument doc;
                try {
                    doc = LabelDocument::read(files->at(static_cast<int>(i)));
                } catch (const std::exception& e) {
                    // Leaves the lint result empty, so the second callback counts this file once,
                    // through its unreadable text.
                    r.unreadable = e.what();
                    return;
                }
                r.lint = lint_label_document(doc, options);
                // The repaired contents are present only when there is something to write;
                // otherwise the job is done.
                if (!r.lint.fixed)
                    return;
                try {
                    // Only a LabelDocumentError is treated as the failure of this one file; other
                    // exceptions leave the job instead of being recorded in its result.
                    rewrite_label_document(doc, *r.lint.fixed, r.lint.repairs, *manifest, reformat, dry_run);
                } catch (const LabelDocumentError& e) {
                    r.write_failure = e.what();
                    // The file was not rewritten, so its findings must not be printed or counted
                    // as fixed.
                    for (LintFinding& f : r.lint.findings)
                        f.fixed = false;
                }
            },
            [&](std::size_t i) {
                Result& r = results[i];
                const std::string path = text(files->at(static_cast<int>(i)));
                if (!r.unreadable.empty()) {
                    // A file that cannot be read counts as one finding, so lint does not end with
                    // status 0 because of it.
                    ++findings;
                    ++files_with_findings;
                    progress.out(path + ": " + lint_code::UNREADABLE + ": " + r.unreadable);
                }
                if (!r.lint.findings.empty())
                    ++files_with_findings;
                for (const LintFinding& f : r.lint.findings) {
                    ++findings;
                    // Adds 1 for a repaired finding and 0 otherwise; in a dry run this counts the
                    // repairs that would be made.
                    fixed += f.fixed;
                    std::string line = path + ": " + f.code + ": ";
                    // A negative index marks a finding not tied to one shape, so the shapes prefix
                    // is left out.
                    if (f.shape >= 0)
                        line += "shapes[" + std::to_string(f.shape) + "]: ";
                    line += f.message;
                    if (f.fixed)
                        line += dry_run ? " [would fix]" : " [fixed]";
                    progress.out(line);
                }
                if (!r.write_failure.empty()) {
                    ++write_failures;
                    progress.out("FAIL " + path + ": not repaired: " + r.write_failure);
                }
                // Releases the findings and the repaired contents as soon as they are printed, so
                // a long run does not keep them for every file.
                r = Result();
                return true;
            },
            [&](std::size_t done) { progress.update(done); });
    } catch (const std::exception& e) {
        progress.err(std::string("markora-dataset: ") + e.what());
        return EXIT_FINDINGS;
    }
    progress.clear();
    std::fprintf(stderr, "%zu findings in %zu of %lld files", findings, files_with_findings,
        static_cast<long long>(files->size()));
    if (fix)
        std::fprintf(stderr, ", %zu %s", fixed, dry_run ? "would be fixed" : "fixed");
    // holder stays empty without --fix and in a dry run, so the undo hint appears only when a
    // manifest was opened and used.
    if (holder && holder->used()) {
        holder->finish();
        std::fprintf(
            stderr, "; to take the repairs back: markora-dataset labels undo %s", text(holder->path()).c_str());
    }
    std::fprintf(stderr, "\n");
    // Status 0 needs every finding repaired and no failed write: 5 findings with 5 fixed give 0, 5
    // with 3 fixed give 1. A dry run with --fix follows the same count, as if the repairs had been
    // made.
    return findings > fixed || write_failures ? EXIT_FINDINGS : EXIT_SUCCESS;
}

} // namespace markora
