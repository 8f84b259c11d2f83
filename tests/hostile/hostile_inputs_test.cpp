// Hostile files and odd paths given to the real executables: each case must end with its status
// and message, within the test's own time limit and a memory bound, changing nothing outside
// the places the command may write (the home folder, --out) and leaving the inputs untouched.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The build must define the macro as a string literal, because it is joined with the text beside
// it at compile time.
const QString kFixtures = QStringLiteral(MARKORA_FIXTURES_DIR "/dataset");
// Far above what either program needs for these inputs; the runaway loaders passed it in seconds.
constexpr qint64 kMemoryBoundKiB = 2 * 1024 * 1024;

/// The command's own process: killed with the test, and with an optional cap on the size of the
/// files it writes, which stops a write the way a full disk does.
class BoundedProcess : public QProcess
{
public:
    // Limit in bytes, to be set before the process starts, as it is read in the child just before
    // the program is loaded. Infinity leaves the limits and the signal handling alone.
    rlim_t fileSizeLimit = RLIM_INFINITY;

protected:
    // A virtual hook of Qt 5's `QProcess`. The limit, an ignored signal and the parent-death
    // signal all survive exec, so they hold for the program under test. Between fork and exec just
    // simple system calls are allowed; allocating or locking could hang the child.
    void setupChildProcess() override
    {
        // Runs in the child between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // By default, writing past the limit ends the process with SIGXFSZ. With that signal
        // ignored the write fails with EFBIG instead, which gives the text "File too large" that
        // the full-disk cases expect.
        if (fileSizeLimit != RLIM_INFINITY) {
            ::signal(SIGXFSZ, SIG_IGN);
            // Sets soft and hard limit alike, so an ordinary process cannot raise the limit again.
            rlimit limit {fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    }
};

// Reads the process's current resident memory from Linux's /proc. It is a momentary value, so the
// caller has to keep the maximum.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // The process may have ended since the last look. Returning 0 then leaves the caller's maximum
    // unchanged.
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

/// One temporary tree: in/ holds the inputs, home/ is HOME and the working folder, out/ is the
/// export's output. Everything else in the tree is watched as the outside world.
class Sandbox
{
public:
    Sandbox()
    {
        // An expectation rather than an assertion, since GoogleTest's fatal assertions return from
        // the function and cannot be used in a constructor.
        EXPECT_TRUE(_root.isValid());
        for (const char* folder : {"in", "home", "out", "elsewhere"})
            QDir(_root.path()).mkdir(folder);
        // The target of the planted links. A command that writes through such a link changes this
        // file's hash, and the comparison of the outside world fails.
        writeFile("elsewhere/keep.txt", "someone else's file");
    }

    // Builds the name without touching the disk. Everything passed in is relative to the temporary
    // root, so cases can name files that do not exist yet.
    QString path(const QString& relative) const { return QDir(_root.path()).filePath(relative); }

    QString writeFile(const QString& relative, const QByteArray& bytes) const
    {
        // The folder must already exist, and an existing file is replaced. The file is closed when
        // this function returns, so its bytes are on hand before a command is started with the
        // returned path.
        QFile file(path(relative));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
        file.write(bytes);
        return path(relative);
    }
    // Works on a copy, so a command that changes its input cannot damage the shared fixtures or
    // influence another case.
    QString copyFixture(const QString& name, const QString& relative) const
    {
        QFile source(QDir(kFixtures).filePath(name));
        EXPECT_TRUE(source.open(QIODevice::ReadOnly)) << name.toStdString();
        return writeFile(relative, source.readAll());
    }
    QString makeFifo(const QString& relative) const
    {
        // Opening a pipe for reading waits until someone opens it for writing, and no one does
        // here. A program that opens it like a file would hang, so the type has to be noticed
        // first.
        EXPECT_EQ(::mkfifo(QFile::encodeName(path(relative)).constData(), 0600), 0);
        return path(relative);
    }
    // With `imageData` null the picture has to come from the named path. The name is inserted into
    // the JSON as it is, so it must not contain quotes or backslashes.
    QString labelFileNamingImage(const QString& relative, const QString& imagePath) const
    {
        return writeFile(relative,
            QByteArray(R"({"version": "5.1.1", "flags": {}, "shapes": [], "imagePath": ")") + imagePath.toUtf8()
                + R"(", "imageData": null})");
    }

    /// Everything outside home/ and out/: names, types, link targets and contents.
    std::map<QByteArray, QByteArray> outsideWorld() const
    {
        std::map<QByteArray, QByteArray> world;
        // `System` makes the listing include pipes and dangling links, and `Hidden` the names that
        // start with a dot. Links to folders are not followed, so a link shows up as one entry and
        // not as a second copy of its target.
        QDirIterator it(_root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        const QDir root(_root.path());
        while (it.hasNext()) {
            const QString entry = it.next();
            const QString relative = root.relativeFilePath(entry);
            // The slash matters: what lies inside the two folders is skipped, but `home` and `out`
            // themselves are still listed, so replacing or removing one of them is noticed.
            if (relative.startsWith("home/") || relative.startsWith("out/"))
                continue;
            const QFileInfo info = it.fileInfo();
            QByteArray state;
            // Links must be tested first, because `isDir` and `isFile` answer for the link's
            // target. Pipes must be sorted out before hashing, since opening one would block the
            // test itself.
            if (info.isSymLink())
                state = "link " + QFile::encodeName(info.symLinkTarget());
            else if (info.isDir())
                state = "folder";
            else if (!info.isFile())
                state = "special";
            else
                state = "file " + hashOf(entry);
            // Keyed by the encoded file name, so entries are compared as the bytes used for the
            // file system.
            world[QFile::encodeName(relative)] = state;
        }
        return world;
    }

private:
    static QByteArray hashOf(const QString& path)
    {
        // A file that cannot be opened gets its own marker, so a change of its permissions by a
        // command would show as a difference too.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return "unreadable";
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        return hash.result().toHex();
    }

    // Removes the whole tree when the sandbox goes out of scope, so a case must have finished its
    // checks by then.
    QTemporaryDir _root;
};

struct Outcome
{
    // Stays -1 when the program did not start, crashed or was killed. No case expects -1, so each
    // of these fails the status check.
    int status = -1;
    QByteArray output; // standard output and standard error
    // Highest of the samples taken during the run, not a value kept by the system; a command that
    // ends before the first sample leaves it at 0.
    qint64 peakKiB = 0;
};

struct HostileCase
{
    // Used unchanged as the test's name, so it must be unique and hold letters, digits and
    // underscores.
    const char* name;
    const char* program; // "markora" or "markora-dataset"
    // Creates the inputs in the fresh sandbox and returns the command's arguments. It runs before
    // the outside world is recorded, so what it creates or changes is part of the starting state.
    std::function<QStringList(const Sandbox&)> prepare;
    int status;
    // A function because most messages contain the sandbox's path, which is not known before the
    // case runs. It needs to give a part of the output, not all of it.
    std::function<QByteArray(const Sandbox&)> message; // must appear in the output
    // In bytes and per file, not for the whole run. A case that needs `check` but no limit has to
    // write the infinite value out, since the fields are filled in order.
    rlim_t fileSizeLimit = RLIM_INFINITY;
    std::function<void(const Sandbox&)> check = nullptr; // further checks after the run
};

// Starts the program in the sandbox, watches its memory until it ends, and returns status and
// output. It judges neither of them; that is left to the test body.
Outcome run(const Sandbox& box, const HostileCase& c, const QStringList& arguments)
{
    BoundedProcess process;
    process.fileSizeLimit = c.fileSizeLimit;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these settings the program would read the configuration of the user running the
    // tests and could write to their home folder.
    env.insert("HOME", box.path("home"));
    env.insert("XDG_CONFIG_HOME", box.path("home/.config"));
    env.insert("XDG_RUNTIME_DIR", box.path("home"));
    // Lets the graphical program start on a machine without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(box.path("home"));
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The conversion to `QString` compares the text; comparing the two `char` pointers directly
    // would test addresses.
    process.start(QString(c.program) == "markora" ? MARKORA_EXE : MARKORA_DATASET_EXE, arguments);
    // Closes the program's standard input, so that a program reading from it sees the end at once
    // and does not wait.
    process.closeWriteChannel();
    Outcome outcome;
    if (!process.waitForStarted()) {
        ADD_FAILURE() << "did not start";
        return outcome;
    }
    // No time limit here: the test runner's timeout is the bound. Memory is watched meanwhile.
    while (!process.waitForFinished(100)) {
        outcome.peakKiB = std::max(outcome.peakKiB, residentKiB(process.processId()));
        if (outcome.peakKiB > kMemoryBoundKiB) {
            // The second wait collects the killed process, after which its exit status below is
            // final. Having died by a signal, it is reported as -1.
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "stopped after using " << outcome.peakKiB / 1024 << " MiB";
            break;
        }
    }
    // An exit code has no meaning for a process ended by a signal, so such an end is mapped to -1
    // and cannot be mistaken for a normal status.
    outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.output = process.readAll();
    return outcome;
}

// ---- The cases ----

/// Runs markora-dataset to completion while a case is prepared (a first run whose outputs the
/// case then works on).
void runDatasetFirst(const Sandbox& box, const QStringList& arguments)
{
    // An ordinary process without a size limit, so the first run can write its files in full even
    // when the case itself simulates a full disk. Its changes to the inputs happen before the
    // outside world is recorded.
    QProcess process;
    process.setWorkingDirectory(box.path("home"));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(MARKORA_DATASET_EXE, arguments);
    // Waits up to 60 seconds, where a waiting time without argument would be 30. If the run fails,
    // its output appears in the message of the next check.
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
}

/// No file under `folder` is empty: a write stopped by a full disk leaves nothing under a final name.
void expectNoEmptyFiles(const QString& folder)
{
    // Hidden files are included, so an empty leftover with a dot name counts as well. A folder
    // without any file passes, because there is nothing to object to.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        EXPECT_GT(QFileInfo(file).size(), 0) << file.toStdString();
    }
}

/// A COCO file naming one image of images/ beside it.
void writeCocoDataset(const Sandbox& box, const QString& fileName)
{
    // The picture is always stored as `a.png`, whatever `fileName` says, so a caller can let the
    // two differ. The name goes into the JSON unescaped and must not contain quotes or
    // backslashes.
    QDir(box.path("in")).mkpath("coco/images");
    box.copyFixture("small.png", "in/coco/images/a.png");
    box.writeFile("in/coco/annotations.json",
        R"({"images": [{"id": 1, "file_name": ")" + fileName.toUtf8()
            + R"(", "width": 20, "height": 10}], "annotations": [], "categories": []})");
}

// Turns a path into the bytes used for the file system, the form in which the expected messages
// are compared with the program's raw output.
QByteArray text(const QString& s)
{
    return QFile::encodeName(s);
}

// For messages that do not depend on the sandbox. The lambda keeps just the pointer, so the text
// must outlive the table; the string literals passed here do.
std::function<QByteArray(const Sandbox&)> fixed(const char* message)
{
    return [message](const Sandbox&) { return QByteArray(message); };
}

const HostileCase kCases[] = {
    // The configuration.
    {"ConfigTextStartingWithAComma", "markora",
        [](const Sandbox&) {
            // A lone comma is taken as a file name here, and the empty home folder, which is the
            // working folder, has no such file. The error is therefore a missing file, not bad
            // YAML.
            return QStringList {"--config", ","};
        },
        1, fixed("markora: error: cannot read config file ',': No such file or directory")},
    {"UserConfigFileStartingWithAComma", "markora",
        [](const Sandbox& box) {
            box.writeFile("home/.markorarc", ",\nauto_save: true\n");
            return QStringList {};
        },
        1,
        [](const Sandbox& box) {
            return "markora: error: invalid YAML in config file '" + text(box.path("home/.markorarc"))
                + "': line 1, column 1: unexpected ','";
        }},
    {"LabelFlagsStartingWithAComma", "markora",
        [](const Sandbox&) {
            // Here the text itself is parsed as YAML, so the message names the option in place of
            // a file.
            return QStringList {"--labelflags", ",x"};
        },
        1, fixed("markora: error: invalid YAML in --labelflags: line 1, column 1: unexpected ','")},
    {"ConfigFileThatIsAFifo", "markora",
        [](const Sandbox& box) {
            return QStringList {"--config", box.makeFifo("in/config.yaml")};
        },
        1,
        [](const Sandbox& box) {
            return "cannot read config file '" + text(box.path("in/config.yaml")) + "': not a regular file";
        }},
    {"ConfigFileThatIsADevice", "markora",
        [](const Sandbox&) {
            // Reading this device never reaches an end, so a loader that reads everything would
            // grow until the memory bound stops it. The file type has to be refused before
            // reading.
            return QStringList {"--config", "/dev/zero"};
        },
        1, fixed("markora: error: cannot read config file '/dev/zero': not a regular file")},
    {"ConfigFileOfTwoMebibytes", "markora",
        [](const Sandbox& box) {
            // `2 << 20` is 2,097,152 letters, twice the limit of 1 MiB. The YAML around them is
            // complete, so size is the one reason for refusal.
            return QStringList {
                "--config", box.writeFile("in/big.yaml", "labels: [" + QByteArray(2 << 20, 'a') + "]\n")};
        },
        1,
        [](const Sandbox& box) {
            return "cannot read config file '" + text(box.path("in/big.yaml")) + "': larger than 1 MiB";
        }},

    // Files that are not regular files.
    {"CheckOfAFifo", "markora-dataset",
        [](const Sandbox& box) {
            return QStringList {"check", box.makeFifo("in/a.json")};
        },
        1,
        [](const Sandbox& box) {
            return "FAIL " + text(box.path("in/a.json")) + ": cannot read the file: not a regular file";
        }},
    {"CheckOfADevice", "markora-dataset",
        [](const Sandbox&) {
            return QStringList {"check", "/dev/zero"};
        },
        1, fixed("FAIL /dev/zero: cannot read the file: not a regular file")},
    {"CheckOfAnImagePathNamingAFifo", "markora-dataset",
        [](const Sandbox& box) {
            // The label file is an ordinary file and can be read; the pipe is met one step later,
            // when its image is opened. The message therefore names the picture and not the label
            // file.
            box.makeFifo("in/a.png");
            return QStringList {"check", box.labelFileNamingImage("in/a.json", "a.png")};
        },
        1,
        [](const Sandbox& box) {
            return "image file cannot be read: " + text(box.path("in/a.png")) + ": not a regular file";
        }},
    {"ExportOfAFifo", "markora-dataset",
        [](const Sandbox& box) {
            return QStringList {"export", box.makeFifo("in/a.json"), "--out", box.path("out")};
        },
        1,
        [](const Sandbox& box) {
            // The path appears twice: once as the start of the FAIL line and once in the reader's
            // own message behind it.
            return "FAIL " + text(box.path("in/a.json")) + ": " + text(box.path("in/a.json")) + ": not a regular file";
        }},
    {"ExportOfAnImagePathNamingADevice", "markora-dataset",
        [](const Sandbox& box) {
            // An absolute `imagePath` leads out of the label file's folder, so here the endless
            // device is reached through a name stored in the data.
            return QStringList {"export", box.labelFileNamingImage("in/a.json", "/dev/zero"), "--out", box.path("out")};
        },
        1, fixed("/dev/zero: not a regular file")},
    {"ExportWithALabelsFifo", "markora-dataset",
        [](const Sandbox& box) {
            // The label file itself is a good one, so the labels list is what fails. That ends
            // with status 2, while unreadable inputs in the neighbouring cases end with 1.
            return QStringList {"export", box.copyFixture("embedded.json", "in/a.json"), "--out", box.path("out"),
                "--labels", box.makeFifo("in/labels.txt")};
        },
        2,
        [](const Sandbox& box) { return "Cannot read " + text(box.path("in/labels.txt")) + ": not a regular file"; }},

    {"CocoExportOfAFifo", "markora-dataset",
        [](const Sandbox& box) {
            return QStringList {"export", "--format", "coco", box.makeFifo("in/a.json"), "--out", box.path("out")};
        },
        1, [](const Sandbox& box) { return text(box.path("in/a.json")) + ": not a regular file"; }},
    {"CocoExportWithALabelsFifo", "markora-dataset",
        [](const Sandbox& box) {
            return QStringList {"export", "--format", "coco", box.copyFixture("embedded.json", "in/a.json"), "--out",
                box.path("out"), "--labels", box.makeFifo("in/labels.txt")};
        },
        2,
        [](const Sandbox& box) { return "Cannot read " + text(box.path("in/labels.txt")) + ": not a regular file"; }},
    {"ImportOfACocoFifo", "markora-dataset",
        [](const Sandbox& box) {
            return QStringList {
                "import", "--format", "coco", box.makeFifo("in/annotations.json"), "--out", box.path("out")};
        },
        1,
        [](const Sandbox& box) {
            return "Cannot read " + text(box.path("in/annotations.json")) + ": not a regular file";
        }},
    {"ImportOfYoloLabelsThatAreAFifo", "markora-dataset",
        [](const Sandbox& box) {
            // Image and names file are valid, and the labels file belongs to the image by its stem
            // `a`. The import therefore gets as far as opening the pipe.
            QDir(box.path("in")).mkpath("yolo/images");
            QDir(box.path("in")).mkpath("yolo/labels");
            box.copyFixture("small.png", "in/yolo/images/a.png");
            box.writeFile("in/yolo/data.yaml", "names: [cat]\n");
            box.makeFifo("in/yolo/labels/a.txt");
            return QStringList {"import", "--format", "yolo", box.path("in/yolo"), "--out", box.path("out")};
        },
        1,
        [](const Sandbox& box) {
            return "Cannot read " + text(box.path("in/yolo/labels/a.txt")) + ": not a regular file";
        }},
    {"MergeOfACocoFifo", "markora-dataset",
        [](const Sandbox& box) {
            return QStringList {"merge-coco", box.makeFifo("in/a.json"), "--out", box.path("out/all.json")};
        },
        1, [](const Sandbox& box) { return "Cannot read " + text(box.path("in/a.json")) + ": not a regular file"; }},
    {"CocoExportOfANameThatIsNotUtf8", "markora-dataset",
        [](const Sandbox& box) {
            // The byte 0xFF never occurs in valid UTF-8. The escape ends at the dot, which is no
            // hexadecimal digit; a following letter from a to f would be read as part of it.
            return QStringList {"export", "--format", "coco",
                box.copyFixture("embedded.json", QFile::decodeName("in/l\xff.json")), "--out", box.path("out")};
        },
        // 3: the fixture's point has no area, so it is dropped and reported.
        3, fixed("coco export: 1 file written"), RLIM_INFINITY,
        [](const Sandbox& box) { EXPECT_TRUE(QFileInfo::exists(box.path("out/annotations.json"))); }},

    // Output folders named by the label file.
    {"ExportOfAFileWhoseStemIsDotDot", "markora-dataset",
        [](const Sandbox& box) {
            // Removing ".json" from "...json" leaves "..". Used as a folder name below `out`, that
            // would be the sandbox's root, so the export must refuse it before writing.
            return QStringList {"export", box.copyFixture("embedded.json", "in/...json"), "--out", box.path("out")};
        },
        1, fixed("the file name gives no usable output folder name (\"..\")")},
    {"ExportOfAFileWhoseStemIsDot", "markora-dataset",
        [](const Sandbox& box) {
            // Here the stem is a single dot, which would name the output folder itself and place
            // the files directly in it.
            return QStringList {"export", box.copyFixture("embedded.json", "in/..json"), "--out", box.path("out")};
        },
        1, fixed("the file name gives no usable output folder name (\".\")")},
    {"ExportIntoAFolderLinkedOutside", "markora-dataset",
        [](const Sandbox& box) {
            // The export's folder for `a.json` is `out/a`, here a link to `elsewhere`. Entries
            // inside `out` are not recorded, but a file written through the link would appear in
            // `elsewhere` and be noticed.
            QFile::link(box.path("elsewhere"), box.path("out/a"));
            return QStringList {"export", box.copyFixture("embedded.json", "in/a.json"), "--out", box.path("out")};
        },
        1,
        [](const Sandbox& box) {
            return "the output path " + text(box.path("out/a")) + " leads outside the output folder";
        }},
    {"ExportOverAnOutputFileLinkedOutside", "markora-dataset",
        [](const Sandbox& box) {
            // The folder is a real one and just one file in it is a link, so checking the folder
            // alone would not be enough. The extra check wants no `image.png`, so the refusal must
            // come before that file is left there.
            QDir(box.path("out")).mkdir("a");
            QFile::link(box.path("elsewhere/keep.txt"), box.path("out/a/labels.txt"));
            return QStringList {"export", box.copyFixture("embedded.json", "in/a.json"), "--out", box.path("out")};
        },
        1,
        [](const Sandbox& box) {
            return "the output path " + text(box.path("out/a/labels.txt")) + " leads outside the output folder";
        },
        RLIM_INFINITY, [](const Sandbox& box) { EXPECT_FALSE(QFileInfo::exists(box.path("out/a/image.png"))); }},

    // File names that are not UTF-8.
    {"CheckOfANameThatIsNotUtf8", "markora-dataset",
        [](const Sandbox& box) {
            return QStringList {"check", box.copyFixture("embedded.json", QFile::decodeName("in/l\xff.json"))};
        },
        0, [](const Sandbox& box) { return "ok " + text(box.path(QFile::decodeName("in/l\xff.json"))); }},
    {"ExportOfANameThatIsNotUtf8", "markora-dataset",
        [](const Sandbox& box) {
            return QStringList {"export", box.copyFixture("embedded.json", QFile::decodeName("in/l\xff.json")), "--out",
                box.path("out")};
        },
        0, [](const Sandbox& box) { return "ok " + text(box.path(QFile::decodeName("in/l\xff.json"))); }, RLIM_INFINITY,
        [](const Sandbox& box) {
            // Asks the system with raw bytes, so the result does not depend on how Qt would
            // convert the odd name. The folder must carry the same byte 0xFF as the input.
            struct stat info;
            EXPECT_EQ(::stat((text(box.path("out")) + "/l\xff/class.png").constData(), &info), 0);
        }},

    // One rule for a shape type outside the six: check refuses it as export does.
    {"CheckOfAnUnknownShapeType", "markora-dataset",
        [](const Sandbox& box) {
            // The picture, its stated size and the three points leave the shape type as the one
            // thing to refuse.
            box.copyFixture("small.png", "in/small.png");
            return QStringList {"check", box.writeFile("in/a.json", R"({"version": "5.1.1", "flags": {}, "shapes": [
             {"label": "a", "points": [[1, 1], [5, 1], [5, 5]], "shape_type": "blob", "flags": {}}],
             "imagePath": "small.png", "imageData": null, "imageHeight": 10, "imageWidth": 20})")};
        },
        1, [](const Sandbox& box) { return "FAIL " + text(box.path("in/a.json")) + ": Unexpected shape_type: blob"; }},

    // Symbolic links planted in the output folder of the exchange formats.
    {"CocoExportOverAnnotationsLinkedOutside", "markora-dataset",
        [](const Sandbox& box) {
            // Opening this name for writing would follow the link and replace the contents of
            // `keep.txt`, which the comparison of the outside world would show.
            QFile::link(box.path("elsewhere/keep.txt"), box.path("out/annotations.json"));
            return QStringList {
                "export", "--format", "coco", box.copyFixture("embedded.json", "in/a.json"), "--out", box.path("out")};
        },
        1,
        [](const Sandbox& box) {
            return "the output path " + text(box.path("out/annotations.json")) + " leads outside the output folder";
        }},
    {"CocoExportOverAnImageLinkedOutside", "markora-dataset",
        [](const Sandbox& box) {
            // The folder has to be created first, since a link cannot be made in a missing one.
            // The message names `images/a.png`, so pictures are checked as well as the annotation
            // file.
            QDir(box.path("out")).mkdir("images");
            QFile::link(box.path("elsewhere/keep.txt"), box.path("out/images/a.png"));
            return QStringList {
                "export", "--format", "coco", box.copyFixture("embedded.json", "in/a.json"), "--out", box.path("out")};
        },
        1,
        [](const Sandbox& box) {
            return "the output path " + text(box.path("out/images/a.png")) + " leads outside the output folder";
        }},
    {"YoloExportOverALabelLinkedOutside", "markora-dataset",
        [](const Sandbox& box) {
            QDir(box.path("out")).mkdir("labels");
            QFile::link(box.path("elsewhere/keep.txt"), box.path("out/labels/a.txt"));
            return QStringList {
                "export", "--format", "yolo", box.copyFixture("embedded.json", "in/a.json"), "--out", box.path("out")};
        },
        1,
        [](const Sandbox& box) {
            return "the output path " + text(box.path("out/labels/a.txt")) + " leads outside the output folder";
        }},
    {"VocExportOverAnAnnotationLinkedOutside", "markora-dataset",
        [](const Sandbox& box) {
            QDir(box.path("out")).mkdir("Annotations");
            QFile::link(box.path("elsewhere/keep.txt"), box.path("out/Annotations/a.xml"));
            return QStringList {
                "export", "--format", "voc", box.copyFixture("embedded.json", "in/a.json"), "--out", box.path("out")};
        },
        1,
        [](const Sandbox& box) {
            return "the output path " + text(box.path("out/Annotations/a.xml")) + " leads outside the output folder";
        }},
    {"VocExportIntoImagesLinkedOutside", "markora-dataset",
        [](const Sandbox& box) {
            // The whole picture folder is the link, yet the message names the file below it: the
            // check has to resolve parent folders and not just look at the last part of the path.
            QFile::link(box.path("elsewhere"), box.path("out/JPEGImages"));
            return QStringList {
                "export", "--format", "voc", box.copyFixture("embedded.json", "in/a.json"), "--out", box.path("out")};
        },
        1,
        [](const Sandbox& box) {
            return "the output path " + text(box.path("out/JPEGImages/a.jpg")) + " leads outside the output folder";
        }},
    {"CocoImportOverALabelFileLinkedOutside", "markora-dataset",
        [](const Sandbox& box) {
            // The import names its label file after the picture, so `a.png` leads to `out/a.json`,
            // the name occupied by the link.
            writeCocoDataset(box, "a.png");
            QFile::link(box.path("elsewhere/keep.txt"), box.path("out/a.json"));
            return QStringList {
                "import", "--format", "coco", box.path("in/coco/annotations.json"), "--out", box.path("out")};
        },
        1,
        [](const Sandbox& box) {
            return "the output path " + text(box.path("out/a.json")) + " leads outside the output folder";
        }},

    // A full disk.
    {"CocoReexportOntoAFullDisk", "markora-dataset",
        [](const Sandbox& box) {
            // The earlier file has 19 bytes and is written by the test itself, so the limit of 100
            // bytes does not affect it. The limit applies to the export alone.
            box.writeFile("out/annotations.json", "the previous export");
            box.copyFixture("street.png", "in/street.png");
            return QStringList {
                "export", "--format", "coco", box.copyFixture("street.json", "in/a.json"), "--out", box.path("out")};
        },
        1,
        [](const Sandbox& box) {
            return "Cannot write " + text(box.path("out/annotations.json")) + ": File too large";
        },
        100,
        [](const Sandbox& box) {
            QFile previous(box.path("out/annotations.json"));
            ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
            // The old text must survive the failed write. Opening the final name for writing would
            // already have emptied it, so the new content may take that name just after it has
            // been written in full.
            EXPECT_EQ(previous.readAll(), "the previous export");
        }},
    {"YoloExportOntoAFullDisk", "markora-dataset",
        [](const Sandbox& box) {
            return QStringList {
                "export", "--format", "yolo", box.copyFixture("embedded.json", "in/a.json"), "--out", box.path("out")};
        },
        1, [](const Sandbox& box) { return "Cannot write " + text(box.path("out/images/a.png")) + ": File too large"; },
        60, [](const Sandbox& box) { expectNoEmptyFiles(box.path("out")); }},
    {"LabelsUndoOntoAFullDisk", "markora-dataset",
        [](const Sandbox& box) {
            const QString file = box.copyFixture("embedded.json", "in/a.json");
            // The first run has no size limit and renames the label in the input, so the renamed
            // file is what gets recorded. The undo then fails to write, and the comparison demands
            // that the renamed file is still whole. The manifest lies in `home`, which is not
            // compared.
            runDatasetFirst(box, {"labels", "rename", "tree", "oak", file, "--manifest", box.path("home/rename.json")});
            return QStringList {"labels", "undo", box.path("home/rename.json")};
        },
        1,
        [](const Sandbox& box) {
            return "REFUSED " + text(box.path("in/a.json")) + ": cannot write it: File too large";
        },
        100},

    {"ExportOntoAFullDisk", "markora-dataset",
        [](const Sandbox& box) {
            // Uses the same limit as the COCO case but the plain export, where the picture is the
            // file that cannot be replaced. Its old contents must still be there afterwards.
            QDir(box.path("out")).mkdir("a");
            box.writeFile("out/a/image.png", "the previous export");
            return QStringList {"export", box.copyFixture("embedded.json", "in/a.json"), "--out", box.path("out")};
        },
        1, [](const Sandbox& box) { return "Cannot write " + text(box.path("out/a/image.png")) + ": File too large"; },
        100,
        [](const Sandbox& box) {
            QFile previous(box.path("out/a/image.png"));
            // A fatal assertion returns from the function without a value, which works here
            // because the lambda returns nothing.
            ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
            EXPECT_EQ(previous.readAll(), "the previous export");
        }},
};

class HostileInput : public ::testing::TestWithParam<HostileCase>
{
};

TEST_P(HostileInput, EndsWithItsStatusAndMessageChangingNothingElse)
{
    const HostileCase& c = GetParam();
    Sandbox box;
    // The order matters: prepare first, then record, then run. Recording earlier would report the
    // case's own inputs as changes.
    const QStringList arguments = c.prepare(box);
    const auto before = box.outsideWorld();

    const Outcome outcome = run(box, c, arguments);

    const std::string output = outcome.output.toStdString();
    EXPECT_EQ(outcome.status, c.status) << output;
    EXPECT_TRUE(outcome.output.contains(c.message(box))) << "expected: " << c.message(box).toStdString() << "\n"
                                                         << output;
    // Compares names, kinds, link targets and hashes with the state before the run, so a changed
    // input, a new file beside it or a write through a link each fail here.
    EXPECT_EQ(box.outsideWorld(), before) << output;
    // Most cases leave this empty, and calling an empty `std::function` would throw.
    if (c.check)
        c.check(box);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

} // namespace
