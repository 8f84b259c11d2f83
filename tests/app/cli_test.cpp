// The real `markora` executable, started as a user would start it, under a home of its own.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// Stands outside the namespaces because Q_INIT_RESOURCE declares a function where it is expanded,
// and inside a namespace that declaration would name a different one.
static void registerConfigResource()
{
    Q_INIT_RESOURCE(config);
}

namespace markora {
namespace {

// The tests compare these sequences byte for byte. A level's style is its colour code followed by
// the bold code, so the order of the two matters as much as their values.
const std::string kReset = "\033[0m";
const std::string kCyan = "\033[36m";
const std::string kInfo = "\033[37m\033[1m";
const std::string kWarning = "\033[33m\033[1m";
const std::string kError = "\033[31m\033[1m";

const char* const kLabelsNeeded = "--labels must be specified with --validatelabel or validate_label: true in the "
                                  "config file (ex. ~/.markorarc).";

// What one run left behind. The status stays -1 when the process could not be started or did not
// finish, which no test expects, so such a run cannot pass for a success.
struct Outcome
{
    int status = -1;
    bool crashed = false;
    std::string out;
    std::string err;
};

// Gives each test a temporary home that is removed with the fixture. Runs within one test share
// it, so a user file created by the first run is found by the next; tests that need an untouched
// home must check it before a successful start.
class MarkoraProcess : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no process is started with an
    // invalid home.
    void SetUp() override { ASSERT_TRUE(_home.isValid()); }

    QString home() const { return _home.path(); }
    QString rcPath() const { return QDir(home()).filePath(".markorarc"); }
    std::string rc() const { return rcPath().toStdString(); }
    // Holds only because run() sets HOME and removes XDG_CONFIG_HOME; with that variable set, the
    // settings would be looked for elsewhere.
    QString settingsPath() const { return QDir(home()).filePath(".config/markora/markora.conf"); }

    // Writes `content` below the home, creating missing parent folders and replacing an existing
    // file. The QFile closes as it goes out of scope, so the bytes are on disk before a later
    // run() starts the program.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = QDir(home()).filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // Runs the program to its end and collects status and output. `homeOverride` changes HOME
    // alone; the working directory stays the fixture's home, so relative file names still resolve
    // there.
    Outcome run(const QStringList& arguments, const QString& homeOverride = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", homeOverride.isEmpty() ? home() : homeOverride);
        // Without this, a value inherited from the caller's session would lead the program to the
        // real settings of whoever runs the tests.
        env.remove("XDG_CONFIG_HOME");
        // Lets the window be built on a machine without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", home());
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home());
        process.start(MARKORA_EXE, arguments);
        Outcome result;
        // The limit is five minutes. A process that exceeds it is killed and waited for again, so
        // that the QProcess is not destroyed while its child still runs. ADD_FAILURE is used since
        // a fatal assertion cannot return from a function that yields a value.
        if (!process.waitForStarted() || !process.waitForFinished(300000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "markora did not finish: " << arguments.join(' ').toStdString();
            return result;
        }
        // Kept apart from the status because an exit code means something only after a normal
        // exit.
        result.crashed = process.exitStatus() != QProcess::NormalExit;
        result.status = process.exitCode();
        result.out = process.readAllStandardOutput().toStdString();
        result.err = process.readAllStandardError().toStdString();
        return result;
    }

    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

private:
    QTemporaryDir _home;
};

std::string describe(const QStringList& arguments, const Outcome& r)
{
    return "markora " + arguments.join(' ').toStdString() + "\n--- stdout:\n" + r.out + "--- stderr:\n" + r.err;
}

// ---- Malformed command lines ----

struct UsageCase
{
    QStringList arguments;
    std::string reason;
};

TEST_F(MarkoraProcess, MalformedCommandLinesEndWithUsageAndStatus2)
{
    // The whole line is parsed before an option takes effect: --version does not hide a later
    // --bogus. A prefix that fits two options is refused with both names, and Qt's own -platform
    // is refused like another unknown option. The second text is what the error output must
    // contain besides the usage.
    const UsageCase cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"--version", "--bogus"}, "--bogus"},
        {{"-V", "--epsilon", "abc"}, "abc"},
        {{"--label", "x"}, "ambiguous option: --label could match --labelflags, --labels"},
        {{"--v"}, "ambiguous option: --v could match --version, --validatelabel"},
        {{"--logger-level", "verbose"}, "verbose"},
        {{"--logger-level"}, "--logger-level"},
        {{"--labels"}, "--labels"},
        {{"--validatelabel", "fuzzy"}, "fuzzy"},
        {{"-platform", "offscreen"}, "-platform"},
        {{"a.png", "b.png"}, "b.png"},
    };
    for (const UsageCase& c : cases) {
        const Outcome r = run(c.arguments);
        const std::string what = describe(c.arguments, r);
        EXPECT_FALSE(r.crashed) << what;
        EXPECT_EQ(r.status, 2) << what;
        EXPECT_TRUE(has(r.err, "Usage: markora")) << what;
        EXPECT_TRUE(has(r.err, c.reason)) << what;
        EXPECT_EQ(r.out, "") << what;
    }
    // All the runs above shared one home, so this shows that none of them got as far as creating
    // the user file.
    EXPECT_FALSE(QFile::exists(rcPath()));
}

// ---- Version and help ----

TEST_F(MarkoraProcess, VersionPrintsOnlyTheVersionAndTouchesNothing)
{
    // The abbreviation --vers works because just one option starts that way, unlike --v above. The
    // last line combines duplicate labels, a bad colour value and a missing image, which would
    // matter in a normal start; the version is printed before they are looked at.
    const QStringList cases[] = {
        {"--version"},
        {"-V"},
        {"--vers"},
        {"--version", "--autosave", "--labels", "a,a", "--config", "shape_color: red", "missing.png"},
    };
    for (const QStringList& arguments : cases) {
        const Outcome r = run(arguments);
        EXPECT_EQ(r.status, 0) << describe(arguments, r);
        EXPECT_EQ(r.out, "markora 5.1.1\n") << describe(arguments, r);
        EXPECT_EQ(r.err, "") << describe(arguments, r);
    }
    EXPECT_FALSE(QFile::exists(rcPath()));
}

TEST_F(MarkoraProcess, HelpListsTheOptionsInTheirOrder)
{
    for (const QStringList& arguments : {QStringList {"--help"}, QStringList {"-h"}, QStringList {"--he"}}) {
        const Outcome r = run(arguments);
        EXPECT_EQ(r.status, 0) << describe(arguments, r);
        EXPECT_FALSE(QFile::exists(rcPath()));

        const std::string help = r.out;
        // Start of the order check: the search for an option begins where the previous one was
        // found, so an option listed too early is not found and fails the test.
        std::size_t last = help.find("filename");
        ASSERT_NE(last, std::string::npos) << help;
        EXPECT_TRUE(has(help, "image or label filename"));
        // Listed in the order the help must show them. The default of --config contains rc(), so
        // the help has to name the user file under the HOME given to this run.
        const std::vector<std::pair<std::string, std::string>> options = {
            {"--version", "show version"},
            {"--reset-config", "reset qt config"},
            {"--logger-level", "logger level"},
            {"--output",
                "output file or directory (if it ends with .json it is recognized as file, else as "
                "directory)"},
            {"--config", "config file or yaml-format string (default: " + rc() + ")"},
            {"--nodata", "stop storing image data to JSON file"},
            {"--autosave", "auto save"},
            {"--nosortlabels", "stop sorting labels"},
            {"--flags", "comma separated list of flags OR file containing flags"},
            {"--labelflags",
                "yaml string of label specific flags OR file containing json string of label specific "
                "flags (ex. {person-\\d+: [male, tall], dog-\\d+: [black, brown, white], .*: "
                "[occluded]})"},
            {"--labels", "comma separated list of labels OR file containing labels"},
            {"--validatelabel", "label validation types"},
            {"--keep-prev", "keep annotation of previous frame"},
            {"--epsilon", "epsilon to find nearest vertex on canvas"},
        };
        for (const auto& [option, text] : options) {
            // The added space makes the match end with the option's name, so a longer option with
            // the same beginning cannot stand in for it.
            const std::size_t at = help.find(option + " ", last);
            ASSERT_NE(at, std::string::npos) << option << " missing or out of order in\n" << help;
            const std::size_t textAt = help.find(text, at);
            EXPECT_NE(textAt, std::string::npos) << option << " has no help text\n" << help;
            last = at;
        }
        for (const char* alias : {"-V,", "-O,", "-o,", "-h,"})
            EXPECT_TRUE(has(help, alias)) << alias << "\n" << help;
    }
}

// ---- Start-up errors ----

struct FailureCase
{
    QStringList arguments;
    std::string message;
};

TEST_F(MarkoraProcess, StartUpErrorsEndWithOneLineAndStatus1)
{
    // The byte E9 opens a multi-byte sequence in UTF-8, and the line break after it cannot
    // continue one, so the file is invalid as a whole.
    const QString badUtf8 = writeFile("latin1.txt", "caf\xe9\n");
    const QString badFlags = writeFile("flags.yaml", "{person: [male\n");
    // These lines parse as options but carry values the start-up refuses, hence status 1 and no
    // usage text. A lone comma leaves no label at all, so it counts as labels not given. In the
    // skeleton case two keypoints allow the indexes 0 and 1, and the edge asks for 2.
    const FailureCase cases[] = {
        {{"--validatelabel", "exact"}, kLabelsNeeded},
        {{"--labels", ",", "--valid", "exact"}, kLabelsNeeded},
        {{"--labels", "a,b,a"}, "Duplicates are detected for config key 'labels': ['a', 'b', 'a']"},
        // The pieces are not stripped and empty ones are dropped.
        {{"--labels", " a,,b,b,"}, "Duplicates are detected for config key 'labels': [' a', 'b', 'b']"},
        {{"--labels", badUtf8}, "'" + badUtf8.toStdString() + "' is not valid UTF-8"},
        {{"--flags", badUtf8}, "'" + badUtf8.toStdString() + "' is not valid UTF-8"},
        {{"--labelflags", "{person: [male"}, "invalid YAML in --labelflags"},
        {{"--labelflags", badFlags}, "invalid YAML in label flags file '" + badFlags.toStdString() + "'"},
        {{"--config", "shape_color: red"}, "Unexpected value for config key 'shape_color': red"},
        {{"--config", "{validate_label: true}"}, "Unexpected value for config key 'validate_label': True"},
        {{"--config", "max_image_pixels: 0"}, "Unexpected value for config key 'max_image_pixels': 0"},
        {{"--config", "skeletons: {hand: {keypoints: [wrist, tip], edges: [[0, 2]]}}"},
            "Unexpected value for config key 'skeletons': template 'hand': edge [0,2] has an index outside 0..1"},
        {{"--config", home() + "/none.yaml"}, "'" + home().toStdString() + "/none.yaml': No such file or directory"},
    };
    for (const FailureCase& c : cases) {
        const Outcome r = run(c.arguments);
        const std::string what = describe(c.arguments, r);
        EXPECT_FALSE(r.crashed) << what;
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_TRUE(has(r.err, c.message)) << what;
        EXPECT_FALSE(has(r.err, "Usage:")) << what;
        EXPECT_EQ(r.out, "") << what;
    }
}

TEST_F(MarkoraProcess, LabelsFileGivesItsStrippedNonBlankLines)
{
    // The second cat is there to provoke the duplicate error, whose text prints the list as it was
    // read. That shows the byte order mark, the spaces, the tab, the carriage return and the empty
    // line to be gone, and the order of the lines kept.
    const QString labels = writeFile("labels.txt", "\xef\xbb\xbf  cat  \r\n\n\tdog\n猫\ncat\n");
    const Outcome r = run({"--labels", labels});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.err, "Duplicates are detected for config key 'labels': ['cat', 'dog', '猫', 'cat']")) << r.err;
}

TEST_F(MarkoraProcess, UserFileThatIsNotAMappingIsNamed)
{
    // Valid YAML, but a list at the top level, so the refusal comes from the check for a mapping
    // and not from the parser.
    writeFile(".markorarc", "- auto_save\n- true\n");
    const Outcome r = run({"--reset-config"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.err, "'" + rc() + "' does not hold a mapping")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err; // the loading record and the error
}

TEST_F(MarkoraProcess, UnwritableHomeWarnsThenFailsOnTheMissingUserFile)
{
    // A regular file takes the place of the parent folder, so nothing can be created below it.
    // Unlike removed write permission, this also stops a test run by root.
    writeFile("file", "not a directory");
    const QString badHome = QDir(home()).filePath("file/home");
    const Outcome r = run({"--reset-config"}, badHome);
    const std::string badRc = (badHome + "/.markorarc").toStdString();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.err, kWarning + "Failed to save config: " + badRc + kReset)) << r.err;
    EXPECT_TRUE(has(r.err, "'" + badRc + "'")) << r.err;
}

// ---- Successful starts (the window is built, then the settings store is reset) ----

TEST_F(MarkoraProcess, FirstStartCreatesTheUserFileAndLogsItsLoading)
{
    // Needed before the ":/" path below can be opened: the resource is read in the test process,
    // not in the program under test.
    registerConfigResource();
    QFile shipped(":/config/default_config.yaml");
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));

    const Outcome r = run({"--reset-config"});
    ASSERT_EQ(r.status, 0) << r.err;
    QFile created(rcPath());
    ASSERT_TRUE(created.open(QIODevice::ReadOnly));
    EXPECT_EQ(created.readAll(), shipped.readAll());
    // Files in Qt resources are read-only, and QFile::copy() passes permissions on, so a plain
    // copy would leave the user a file that cannot be edited.
    EXPECT_TRUE(created.permissions() & QFileDevice::WriteOwner);

    // The level is padded to seven characters, the length of WARNING. The text stops after the
    // second colon and its colour code, which leaves the part up to " - " unchecked.
    const std::string loading = "[" + kInfo + "INFO   " + kReset + "] " + kCyan + "config" + kReset + ":" + kCyan
        + "get_config" + kReset + ":" + kCyan;
    EXPECT_TRUE(has(r.err, loading)) << r.err;
    EXPECT_TRUE(has(r.err, " - " + kInfo + "Loading config file from: " + rc() + kReset + "\n")) << r.err;
    EXPECT_TRUE(has(r.err, kInfo + "Resetting Qt config: " + settingsPath().toStdString() + kReset + "\n")) << r.err;
    EXPECT_FALSE(has(r.err, "Skipping unexpected key")) << r.err;
}

TEST_F(MarkoraProcess, ResetConfigClearsTheSettingsStore)
{
    {
        // The inner block ends the life of this QSettings before the program starts; its
        // destructor writes the values to the file.
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue("filename", "/tmp/a.png");
        settings.setValue("recentFiles", QStringList {"/tmp/a.png"});
        settings.setValue("window/size", QSize(640, 480));
    }
    const Outcome r = run({"--reset-config"});
    ASSERT_EQ(r.status, 0) << r.err;
    QSettings settings(settingsPath(), QSettings::IniFormat);
    EXPECT_TRUE(settings.allKeys().isEmpty()) << settings.allKeys().join(' ').toStdString();
}

struct LevelCase
{
    QString level;
    bool loadingShown;
    bool skippedShown;
};

TEST_F(MarkoraProcess, LoggerLevelFiltersTheStartUpRecords)
{
    // Two unknown keys, one at the top and one inside a known section, give two warnings, while
    // loading the file gives an info record. The three can therefore tell the levels apart: at
    // "warning" the loading record goes and the two warnings stay.
    writeFile(".markorarc", "foo: 1\ncanvas: {bar: 2}\n");
    const LevelCase cases[] = {
        {"debug", true, true},
        {"info", true, true},
        {"warning", false, true},
        {"error", false, false},
        {"fatal", false, false},
    };
    for (const LevelCase& c : cases) {
        const Outcome r = run({"--logger-level", c.level, "--reset-config"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(has(r.err, "Loading config file from: "), c.loadingShown) << c.level.toStdString() << r.err;
        EXPECT_EQ(has(r.err, "[" + kWarning + "WARNING" + kReset + "] "), c.skippedShown) << r.err;
        EXPECT_EQ(has(r.err, kWarning + "Skipping unexpected key in config: foo" + kReset), c.skippedShown) << r.err;
        EXPECT_EQ(has(r.err, kWarning + "Skipping unexpected key in config: bar" + kReset), c.skippedShown) << r.err;
    }
}

TEST_F(MarkoraProcess, AcceptedCommandLinesStart)
{
    const QString labels = writeFile("labels.txt", "cat\ndog\n");
    const QString labelFlags = writeFile("label_flags.json", R"({"cat-\\d+": ["fat", "thin"], ".*": ["occluded"]})");
    // Covers unique prefixes, the "=" form, values from files and from inline text, and labels
    // that come from --config to satisfy --validatelabel. "-2" is taken as the value of --epsilon
    // despite its dash, and after "--" the name "-file.png" is a file. The lines include
    // --reset-config, in full or shortened, with which the process ends by itself as run()
    // expects.
    const QStringList cases[] = {
        {"--auto", "--nod", "--nosort", "--keep", "--eps", "4.5", "--reset"},
        {"--validatelabel", "exact", "--labels", "a,b", "--reset-config"},
        {"--validatelabel=exact", "--labels", labels, "--reset-config"},
        {"--labelflags", labelFlags, "--flags", "a,b", "--reset-config"},
        {"--labelflags", "{person-\\d+: [male, tall], .*: [occluded]}", "--reset-config"},
        {"--config", "{auto_save: true, labels: [x]}", "--validatelabel", "exact", "--reset-config"},
        {"-o", "out.json", "-O", "outdir/", "--reset-config", home()},
        {"--epsilon", "-2", "--reset-config", "--", "-file.png"},
    };
    for (const QStringList& arguments : cases) {
        const Outcome r = run(arguments);
        EXPECT_EQ(r.status, 0) << describe(arguments, r);
        EXPECT_FALSE(has(r.err, "markora: error")) << describe(arguments, r);
    }
}

TEST_F(MarkoraProcess, YamlConfigTextLeavesTheUserFileUnread)
{
    // Broken on purpose: reading it would make the start fail, so status 0 shows that
    // configuration text given on the command line replaces the user file.
    writeFile(".markorarc", "{ not: [yaml");
    const Outcome r = run({"--config", "auto_save: true", "--reset-config"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(r.err, "Loading config file from")) << r.err;
}

} // namespace
} // namespace markora
