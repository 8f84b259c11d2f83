// The entry point: command line, configuration, then the main window and the event loop.
#include "core/config.h"
#include "core/file_io.h"
#include "core/file_names.h"
#include "core/heap_tuning.h"
#include "core/image_limit.h"
#include "core/interface_language.h"
#include "core/json.h"
#include "core/logger.h"
#include "core/skeleton.h"
#include "core/yaml_reader.h"
#include "widgets/qt_helpers.h"
#include "window/main_window.h"

#include <CLI/CLI.hpp>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QTextCodec>
#include <QTranslator>

#include <algorithm>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace markora {
namespace {

// Also serves as the organisation and application name of the QSettings store, so changing it
// changes which stored settings --reset-config clears.
const char* const kAppName = "markora";
const char* const kVersion = MARKORA_VERSION;

const char* const kLabelValidationError
    = "--labels must be specified with --validatelabel or validate_label: true in the config file "
      "(ex. ~/.markorarc).";

/// A malformed command line: the usage line and this reason go to standard error, status 2.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One row per long option registered in parseCommandLine; the two must stay in step. An option
// missing here still parses under its full name, but its prefixes are passed on unexpanded.
struct LongOption
{
    const char* name;
    // True when the option consumes the next argument, which expandAbbreviations must then copy
    // untouched rather than read as an option of its own.
    bool takesValue;
};

// Every long option the parser knows, so that an abbreviation can be expanded before parsing.
const LongOption kLongOptions[] = {
    {"--help", false},
    {"--version", false},
    {"--reset-config", false},
    {"--logger-level", true},
    {"--output", true},
    {"--config", true},
    {"--nodata", false},
    {"--autosave", false},
    {"--nosortlabels", false},
    {"--flags", true},
    {"--labelflags", true},
    {"--labels", true},
    {"--validatelabel", true},
    {"--keep-prev", false},
    {"--epsilon", true},
    {"--frame-step", true},
};

// Matches only the bare form: in `-Oout` the value is attached, so the next argument is a separate
// one and must not be skipped.
bool shortTakesValue(const std::string& arg)
{
    return arg == "-O" || arg == "-o";
}

/// Replaces each long option given by an unambiguous prefix with its full name.
std::vector<std::string> expandAbbreviations(const std::vector<std::string>& args)
{
    std::vector<std::string> out;
    out.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Everything from the `--` marker on is positional, so the marker and the rest are copied
        // as they stand and a file named `--conf` keeps its name.
        if (arg == "--") {
            out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        if (arg.rfind("--", 0) != 0) {
            out.push_back(arg);
            // The value is taken along with its option, so in `-O --lab` the text `--lab` stays an
            // output name and is not matched against the table.
            if (shortTakesValue(arg) && i + 1 < args.size())
                out.push_back(args[++i]);
            continue;
        }
        // Only the first `=` splits: `--conf=a=b` gives the name `--conf` and the rest `=a=b`.
        // Without one, substr(0, npos) returns the whole argument.
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const std::string rest = equals == std::string::npos ? std::string() : arg.substr(equals);

        const LongOption* match = nullptr;
        std::vector<std::string> candidates;
        for (const LongOption& option : kLongOptions) {
            // An exact name ends the search and drops the candidates gathered so far, so an option
            // stays usable even if its name is also the beginning of another one.
            if (name == option.name) {
                match = &option;
                candidates.clear();
                break;
            }
            // `--val` fits only --validatelabel and is expanded, while `--label` fits --labelflags
            // and --labels, which leaves two candidates and ends in the error below.
            if (std::string(option.name).rfind(name, 0) == 0) {
                match = &option;
                candidates.push_back(option.name);
            }
        }
        if (candidates.size() > 1) {
            std::string list;
            for (const std::string& candidate : candidates)
                list += (list.empty() ? "" : ", ") + candidate;
            throw UsageError("ambiguous option: " + name + " could match " + list);
        }
        // Unknown options go through unchanged, which leaves it to the parser to reject them with
        // its own message.
        if (!match) {
            out.push_back(arg);
            continue;
        }
        // The rest still starts with `=`, so `--conf=x.yaml` becomes `--config=x.yaml`. Only the
        // form without `=` has its value in the next argument, which is then copied unexamined.
        out.push_back(match->name + rest);
        if (match->takesValue && equals == std::string::npos && i + 1 < args.size())
            out.push_back(args[++i]);
    }
    return out;
}

// The parsed command line. An empty optional means the option was not given, and overridesFrom
// then leaves its key out; that differs from an option given with its default value.
struct CommandLine
{
    bool version = false;
    bool reset_config = false;
    // Not optional, unlike the settings below: overridesFrom passes it on in every run, given or
    // not.
    std::string logger_level = "info";
    std::optional<std::string> filename;
    std::optional<std::string> output;
    // A path or YAML text. parseCommandLine puts the default path here before parsing, so it is
    // filled even without --config.
    std::string config;
    std::optional<bool> store_data;
    std::optional<bool> auto_save;
    std::optional<bool> sort_labels;
    std::optional<std::string> flags;
    std::optional<std::string> label_flags;
    std::optional<std::string> labels;
    std::optional<std::string> validate_label;
    std::optional<bool> keep_prev;
    std::optional<double> epsilon;
    std::optional<int> frame_step;
};

QString userConfigPath()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral(".markorarc"));
}

/// Fills `line` from the arguments (without the program name). Returns false after printing
/// the help; throws UsageError on a malformed command line.
bool parseCommandLine(CLI::App& app, const std::vector<std::string>& arguments, CommandLine& line)
{
    // Must come before the options are added, because each one copies these defaults when it is
    // created. With it, `--epsilon 5 --epsilon 10` yields 10 instead of an error.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.set_help_flag("-h,--help", "show this help message and exit");
    app.get_formatter()->column_width(34);

    // The parser writes into these locals through references, so they have to live until parse()
    // returns. Their start values say nothing about whether an option was given; the count()
    // checks further down decide that.
    bool nodata = false, autosave = false, nosortlabels = false, keepPrev = false;
    std::string flags, labelFlags, labels, validateLabel, filename, output;
    double epsilon = 0;
    int frameStep = 1;

    app.add_flag("-V,--version", line.version, "show version");
    app.add_flag("--reset-config", line.reset_config, "reset qt config");
    app.add_option("--logger-level", line.logger_level, "logger level")
        ->check(CLI::IsMember({"debug", "info", "warning", "fatal", "error"}))
        ->default_str("info");
    auto* filenameOption = app.add_option("filename", filename, "image or label filename");
    auto* outputOption = app.add_option("-O,-o,--output", output,
        "output file or directory (if it ends with .json it is recognized as file, else as directory)");
    // Encoded to bytes like an argument from the shell, since run() decodes line.config the same
    // way whether it holds this default or the user's value.
    const std::string defaultConfig = QFile::encodeName(userConfigPath()).toStdString();
    line.config = defaultConfig;
    app.add_option("--config", line.config, "config file or yaml-format string (default: " + defaultConfig + ")");
    auto* nodataOption = app.add_flag("--nodata", nodata, "stop storing image data to JSON file");
    auto* autosaveOption = app.add_flag("--autosave", autosave, "auto save");
    auto* nosortOption = app.add_flag("--nosortlabels", nosortlabels, "stop sorting labels");
    auto* flagsOption = app.add_option("--flags", flags, "comma separated list of flags OR file containing flags");
    auto* labelFlagsOption = app.add_option("--labelflags", labelFlags,
        "yaml string of label specific flags OR file containing json string of label specific flags "
        "(ex. {person-\\d+: [male, tall], dog-\\d+: [black, brown, white], .*: [occluded]})");
    auto* labelsOption = app.add_option("--labels", labels, "comma separated list of labels OR file containing labels");
    auto* validateOption
        = app.add_option("--validatelabel", validateLabel, "label validation types")->check(CLI::IsMember({"exact"}));
    auto* keepPrevOption = app.add_flag("--keep-prev", keepPrev, "keep annotation of previous frame");
    auto* epsilonOption = app.add_option("--epsilon", epsilon, "epsilon to find nearest vertex on canvas");
    // Both bounds are allowed. A step of 0 fails the check and ends as a usage error with status
    // 2.
    auto* frameStepOption
        = app.add_option("--frame-step", frameStep, "show every N-th frame of a video")->check(CLI::Range(1, 1000000));

    // CLI11's vector overload takes arguments from the back, so they must be handed over in
    // reverse: `--epsilon 5 a.png` goes in as `a.png`, `5`, `--epsilon`. Unreversed, values would
    // come before their options.
    std::vector<std::string> reversed = expandAbbreviations(arguments);
    std::reverse(reversed.begin(), reversed.end());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // CallForHelp derives from ParseError, so its handler has to stand first; otherwise a
        // request for help would be reported as a malformed command line.
        std::cout << app.help();
        return false;
    } catch (const CLI::ParseError& e) {
        throw UsageError(e.what());
    }

    // Only options that really occurred are copied. Thus `--epsilon 0` reaches `line` although 0
    // is also the variable's start value, and an absent option leaves its field empty.
    if (filenameOption->count())
        line.filename = filename;
    if (outputOption->count())
        line.output = output;
    // The negative switches are turned round here: --nodata stores false in store_data, and
    // --nosortlabels stores false in sort_labels.
    if (nodataOption->count())
        line.store_data = false;
    if (autosaveOption->count())
        line.auto_save = true;
    if (nosortOption->count())
        line.sort_labels = false;
    if (flagsOption->count())
        line.flags = flags;
    if (labelFlagsOption->count())
        line.label_flags = labelFlags;
    if (labelsOption->count())
        line.labels = labels;
    if (validateOption->count())
        line.validate_label = validateLabel;
    if (keepPrevOption->count())
        line.keep_prev = true;
    if (epsilonOption->count())
        line.epsilon = epsilon;
    if (frameStepOption->count())
        line.frame_step = frameStep;
    return true;
}

/// The whole content of an option's file, which must be UTF-8 text.
QString readUtf8File(const QString& path, const std::string& what)
{
    QFile file;
    QString why;
    if (!open_regular_file(file, path, why))
        throw std::runtime_error("cannot read " + what + " '" + path.toStdString() + "': " + why.toStdString());
    const QByteArray bytes = file.readAll();
    // readAll() has no failure result and may return partial data, so the error state has to be
    // checked before the bytes are used.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(
            "cannot read " + what + " '" + path.toStdString() + "': " + file.errorString().toStdString());
    // The state object counts undecodable bytes. Without it they would silently turn into
    // replacement characters inside labels.
    QTextCodec::ConverterState state;
    QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0)
        throw std::runtime_error(what + " '" + path.toStdString() + "' is not valid UTF-8 text");
    // A byte order mark must not reach the callers, where it would stick to the first list entry.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

bool isRegularFile(const QString& path)
{
    // False for a directory or a missing path, so `cat,dog` counts as a plain value unless a file
    // of exactly that name exists.
    return QFileInfo(path).isFile();
}

/// A list file gives its stripped non-blank lines; any other value its non-empty comma pieces.
Json toList(const std::string& value, const std::string& what)
{
    Json list = Json::array();
    const QString text = QString::fromLocal8Bit(value.c_str());
    if (isRegularFile(text)) {
        QString content = readUtf8File(text, what);
        // The split below knows only line feeds, so CRLF and lone CR endings are converted first.
        content.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
        for (const QString& line : content.split(QChar('\n'))) {
            const QString entry = line.trimmed();
            if (!entry.isEmpty())
                list.push_back(entry.toStdString());
        }
        return list;
    }
    // Pieces are not trimmed, unlike the lines of a file: `cat,, dog` gives "cat" and " dog".
    for (const QString& piece : text.split(QChar(','), Qt::SkipEmptyParts))
        list.push_back(piece.toStdString());
    return list;
}

// A file and an inline value go through the same YAML reader; they differ only in the error text,
// which names either the file or the option.
Json toLabelFlags(const std::string& value)
{
    const QString text = QString::fromLocal8Bit(value.c_str());
    if (isRegularFile(text)) {
        const QString content = readUtf8File(text, "label flags file");
        // The file is read outside this block so that a read or encoding error keeps its own
        // message and is not reported as invalid YAML.
        try {
            return yaml_to_json(content.toStdString());
        } catch (const std::exception& e) {
            throw std::runtime_error("invalid YAML in label flags file '" + text.toStdString() + "': " + e.what());
        }
    }
    try {
        return yaml_to_json(text.toStdString());
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("invalid YAML in --labelflags: ") + e.what());
    }
}

/// What the configuration merge receives from the command line: the level and the given overrides.
Json overridesFrom(const CommandLine& line)
{
    Json overrides = Json::object();
    overrides["logger_level"] = line.logger_level;
    if (line.store_data)
        overrides["store_data"] = *line.store_data;
    if (line.auto_save)
        overrides["auto_save"] = *line.auto_save;
    if (line.sort_labels)
        overrides["sort_labels"] = *line.sort_labels;
    if (line.flags)
        overrides["flags"] = toList(*line.flags, "flags file");
    if (line.label_flags)
        overrides["label_flags"] = toLabelFlags(*line.label_flags);
    if (line.labels)
        overrides["labels"] = toList(*line.labels, "labels file");
    if (line.validate_label)
        overrides["validate_label"] = *line.validate_label;
    if (line.keep_prev)
        overrides["keep_prev"] = *line.keep_prev;
    if (line.epsilon)
        overrides["epsilon"] = *line.epsilon;
    // Indexing the absent `video` key creates the inner object, so the override carries this one
    // entry and no other video setting.
    if (line.frame_step)
        overrides["video"]["frame_step"] = *line.frame_step;
    return overrides;
}

// True for null and for an empty list, such as the one toList makes from `--labels ,`. Numbers and
// booleans do not count as empty.
bool hasNoLabels(const Json& labels)
{
    return labels.is_null() || ((labels.is_array() || labels.is_object() || labels.is_string()) && labels.empty());
}

// Returns 2 for a malformed command line, 1 for validation without labels, 0 after help, version
// or reset, and otherwise the event loop's status. Other exceptions pass through to main().
int run(int argc, char** argv)
{
    CommandLine line;
    CLI::App app("", kAppName);
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    try {
        if (!parseCommandLine(app, arguments, line))
            return 0;
    } catch (const UsageError& e) {
        std::cerr << "Usage: " << kAppName << " [OPTIONS] [filename]\n"
                  << kAppName << ": error: " << e.what() << "\n"
                  << "Run with --help for more information.\n";
        return 2;
    }

    // Answered before any configuration is loaded, so a broken config file cannot prevent it.
    if (line.version) {
        std::cout << kAppName << ' ' << kVersion << std::endl;
        return 0;
    }

    // Set before the configuration is loaded, so that messages logged from there on already follow
    // the chosen level.
    logging::setLevel(logging::levelFromName(line.logger_level).value_or(logging::Level::Info));

    // List and label flag files are read here, outside the usage handler, so an unreadable one
    // ends with status 1 from main() rather than 2.
    const Json overrides = overridesFrom(line);
    Json config = get_config(QString::fromLocal8Bit(line.config.c_str()), overrides);
    // The pixel limit and the skeletons are installed process-wide before the window exists, so
    // that whatever it opens finds them in place.
    set_max_image_pixels(config["max_image_pixels"].get<std::int64_t>());
    Skeletons::install(Skeletons::fromConfig(config["skeletons"]));

    if (hasNoLabels(config["labels"]) && !config["validate_label"].is_null()) {
        LOG_ERROR(kLabelValidationError);
        return 1;
    }

    QString outputFile;
    QString outputDir;
    if (line.output) {
        const QString output = QString::fromLocal8Bit(line.output->c_str());
        // The suffix test is case-sensitive: `out.json` is a file, `out` and `out.JSON` are
        // directories. At most one of the two strings is filled.
        if (output.endsWith(QStringLiteral(".json")))
            outputFile = output;
        else
            outputDir = output;
    }

    // Qt sees only the program name: the command line is ours, and a file name must never be
    // taken for one of Qt's own options.
    int qtArgc = 1;
    // QApplication keeps references to the count and this array, so both are declared before it
    // and outlive it. The array ends with a null pointer, as argv must.
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    application.setApplicationName(QString::fromLatin1(kAppName));
    application.setWindowIcon(newIcon(QStringLiteral("icon")));

    // The `language` key, else the system's preferred languages, decide; without a file for
    // them the program's own texts stay.
    QTranslator translator;
    // Translators are installed before the window is built, because widget texts are usually
    // looked up during construction. They are locals of run(), so they stay alive through the
    // event loop.
    const QString language
        = loadInterfaceTranslation(translator, config["language"], translationsDir(), systemInterfaceLanguages());
    application.installTranslator(&translator);
    QTranslator qtTranslator;
    if (loadQtTranslation(qtTranslator, language))
        application.installTranslator(&qtTranslator);

    // The configuration is moved into the window, so `config` must not be read below this point.
    MainWindow window(std::move(config), line.filename ? QString::fromLocal8Bit(line.filename->c_str()) : QString(),
        QString(), outputFile, outputDir);

    // The window has been built by now but is never shown: the stored settings are cleared and
    // run() returns without entering the event loop.
    if (line.reset_config) {
        QSettings settings(QString::fromLatin1(kAppName), QString::fromLatin1(kAppName));
        LOG_INFO("Resetting Qt config: " + settings.fileName());
        settings.clear();
        return 0;
    }

    window.show();
    window.raise();
    return application.exec();
}

} // namespace
} // namespace markora

int main(int argc, char** argv)
{
    // Both process-wide settings come before run(), which converts file names between bytes and
    // QString from its first steps on.
    markora::keep_file_names_byte_exact();
    markora::tune_heap_for_edits();
    try {
        return markora::run(argc, argv);
    } catch (const std::exception& e) {
        // Last stop for errors such as an unreadable labels file: the reason goes to standard
        // error and control falls through to status 1.
        std::cerr << "markora: error: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "markora: error: unexpected failure" << std::endl;
    }
    return 1;
}
