// Reading only regular files, replacing files safely with the system's reasons, and file names
// that are not UTF-8.
#include "core/file_io.h"
#include "core/label_file.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using markora::test::writeFile;

namespace {

// Every fsync of this test program passes through here, so a test can see which files and
// folders were synced, and in what state the disk was at that moment.
std::function<void(const QString& syncedPath)> onFsync;

// The link under /proc/self/fd names the file as it is called at the time of the call, so a file
// synced under a temporary name is reported under that name even if it is renamed later. This
// relies on Linux's /proc.
QString pathOfDescriptor(int fd)
{
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
}

} // namespace

// A definition in the program itself comes before the C library's when symbols are resolved at run
// time, so calls from shared libraries land here too. C linkage and the exact signature are what
// make the names match. The hook runs before the real sync, so it sees the disk as it is when the
// sync is asked for.
extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    // RTLD_NEXT looks past this program for the next definition; calling fsync by name here would
    // call this function again without end. The static keeps the result, so the lookup happens
    // once.
    static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    // Calling an empty std::function throws, and the hook is empty except while a test has set it.
    if (onFsync)
        onFsync(pathOfDescriptor(fd));
    return real(fd);
}

namespace markora {
namespace {

// A failed open is recorded with EXPECT because gtest's ASSERT macros need a function returning
// void. The caller then gets an empty array and goes on.
QByteArray readAllOf(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

class FileIoTest : public ::testing::Test
{
protected:
    // QTemporaryDir reports a folder it could not create through isValid() alone; a fatal failure
    // here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QStringList entries() const
    {
        // Hidden and System bring in dot files, FIFOs and broken links, so a leftover temporary
        // file cannot escape the comparison.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    }

    QTemporaryDir dir;
};

// ---- Reading regular files only ----

TEST_F(FileIoTest, OnlyRegularFilesOpenAndNothingElseBlocksOrIsRead)
{
    // Nothing ever opens the FIFO for writing, so an ordinary blocking open for reading would hang
    // the test instead of failing it. The target "gone" is never created, which leaves "dangling"
    // as a link that exists but leads nowhere.
    writeFile(path("plain"), "content");
    ASSERT_EQ(mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    QDir(dir.path()).mkdir("folder");
    ASSERT_TRUE(QFile::link(path("plain"), path("to plain")));
    ASSERT_TRUE(QFile::link(path("fifo"), path("to fifo")));
    ASSERT_TRUE(QFile::link(path("gone"), path("dangling")));

    struct Case
    {
        QString path;
        const char* why; // nullptr: opens
    };
    // Links are judged by what they lead to: "to plain" opens and "to fifo" is refused like the
    // FIFO itself. /dev/zero would never come to an end if it were read, and /dev/null would pass
    // for an empty file.
    const Case cases[] = {
        {path("plain"), nullptr},
        {path("to plain"), nullptr},
        {path("fifo"), "not a regular file"},
        {path("to fifo"), "not a regular file"},
        {path("folder"), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {"/dev/null", "not a regular file"},
        {path("missing"), "No such file or directory"},
        {path("dangling"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        QFile file;
        QString why;
        const bool opened = open_regular_file(file, c.path, why);
        if (!c.why) {
            EXPECT_TRUE(opened) << c.path.toStdString() << ": " << why.toStdString();
            EXPECT_EQ(file.readAll(), "content");
        } else {
            EXPECT_FALSE(opened) << c.path.toStdString();
            EXPECT_EQ(why.toStdString(), c.why) << c.path.toStdString();
            // A refusal must also leave the QFile closed, so a caller cannot go on to read from
            // it.
            EXPECT_FALSE(file.isOpen());
        }
    }
}

TEST_F(FileIoTest, LabelFilesAndImagesThatAreFifosOrDevicesAreRefused)
{
    ASSERT_EQ(mkfifo(QFile::encodeName(path("fifo.json")).constData(), 0600), 0);
    try {
        LabelFile file(path("fifo.json"));
        ADD_FAILURE() << "a FIFO was read as a label file";
    } catch (const LabelFileError& e) {
        // The error is the path, a colon and the reason, the same reason that open_regular_file
        // gives for a FIFO.
        EXPECT_EQ(std::string(e.what()), path("fifo.json").toStdString() + ": not a regular file");
    }
    // The same kinds of file are now tried as the image a label file names. With imageData null
    // the constructor has to turn to imagePath. The relative name is placed in the test folder,
    // while /dev/zero is used as it stands.
    for (const char* image : {"fifo.json", "/dev/zero"}) {
        const QString imagePath = QFileInfo(image).isAbsolute() ? QString(image) : path(image);
        writeFile(path("points.json"),
            QByteArray(R"({"imagePath": ")") + imagePath.toUtf8() + R"(", "imageData": null, "shapes": []})");
        EXPECT_THROW(LabelFile(path("points.json")), LabelFileError) << image;
        // The constructor throws for such an image, but load_image_file called directly answers
        // with an empty optional.
        EXPECT_FALSE(LabelFile::load_image_file(imagePath).has_value()) << image;
    }
}

// ---- Replacing files ----

/// Lowers the largest file this process may write, as a full disk would stop it.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &_saved);
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with EFBIG, which is the error the test wants to see reported.
        _savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _saved;
        // Lowering the soft limit alone leaves the hard one in place, so the destructor may raise
        // it again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes back up before the handler returns; the other way round, a write in between
    // could end the process. Both settings belong to the whole process, so they must not outlast
    // the object.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _savedHandler);
    }

private:
    rlimit _saved {};
    void (*_savedHandler)(int) = nullptr;
};

TEST_F(FileIoTest, AFailedWriteGivesTheSystemsReasonAndKeepsTheOldFile)
{
    // Large enough that the writing goes through several chunks and Qt's buffer; the last
    // chunk is small, so that in one of the cases it fails only in the final flush.
    const QByteArray image = readAllOf(QStringLiteral(MARKORA_FIXTURES_DIR "/label_files/red_3x2.png"));
    Json shapes = Json::array();
    for (int i = 0; i < 3000; ++i)
        shapes.push_back(
            Json {{"label", "shape " + std::to_string(i)}, {"points", Json::array({Json::array({1.5, 2.5})})},
                {"group_id", nullptr}, {"shape_type", "point"}, {"flags", Json::object()}});
    const QString target = path("a.json");
    // Saving the same content once without a limit gives the exact file size, from which the
    // limits below are worked out. The file is then removed, so that a.json can be expected to be
    // alone in the folder.
    LabelFile().save(path("sizer.json"), shapes, "red_3x2.png", 2, 3, image);
    const qint64 size = QFileInfo(path("sizer.json")).size();
    QFile::remove(path("sizer.json"));
    writeFile(target, "the previous file");

    // A limit of 0 stops the very first byte, half the size stops the writing midway, and size - 1
    // leaves out a single byte.
    for (const qint64 limit : {qint64(0), size / 2, size - 100, size - 1}) {
        std::string message;
        {
            // The inner scope lifts the limit before the checks run, since test output sent to a
            // file would be cut by it as well.
            const FileSizeLimit full(static_cast<rlim_t>(limit));
            try {
                LabelFile().save(target, shapes, "red_3x2.png", 2, 3, image);
            } catch (const LabelFileError& e) {
                // If save() does not throw, the message stays empty and the comparison below
                // fails.
                message = e.what();
            }
        }
        EXPECT_EQ(message, target.toStdString() + ": File too large") << "limit " << limit << " of " << size;
        EXPECT_EQ(readAllOf(target), "the previous file") << "limit " << limit;
        EXPECT_EQ(entries(), QStringList {"a.json"}) << "limit " << limit;
    }
}

TEST_F(FileIoTest, TheFolderIsSyncedAfterTheRename)
{
    const QString target = path("a.json");
    writeFile(target, "old");
    QStringList synced;
    QByteArray targetWhenFolderSynced;
    // The hook notes each synced path and, at the moment the folder is synced, what the target
    // holds. It captures locals by reference, so it is cleared straight after the save.
    onFsync = [&](const QString& syncedPath) {
        synced << syncedPath;
        // Paths read from /proc have their links resolved, so the folder's path must be made
        // canonical too, or a linked temporary folder would never match.
        if (syncedPath == QFileInfo(dir.path()).canonicalFilePath())
            targetWhenFolderSynced = readAllOf(target);
    };
    LabelFile().save(target, Json::array(), "red_3x2.png", 2, 3);
    onFsync = nullptr;

    // Calling last() on an empty list is not allowed, hence the fatal check first.
    ASSERT_FALSE(synced.isEmpty());
    EXPECT_EQ(synced.last(), QFileInfo(dir.path()).canonicalFilePath()) << synced.join(", ").toStdString();
    // The old content does not begin with a brace. Finding one shows that the new file was already
    // under the target's name when the folder was synced.
    EXPECT_TRUE(targetWhenFolderSynced.startsWith("{")) << targetWhenFolderSynced.toStdString();
}

// ---- File names that are not UTF-8 ----

TEST_F(FileIoTest, FileNamesRoundTripByteForByte)
{
    const QByteArray names[] = {
        "l\xff.json",
        "\xc3\x28.json",
        "\xed\xa0\x80.json",
        "\xf0\x9f\x98\x80 ok.json",
        "caf\xc3\xa9\xe9.json",
        "\xc0\xaf.json",
        "end\xe2\x82.json",
    };
    // Decoding and encoding must give back the same bytes. If bad bytes were swapped for a
    // replacement character, different names would become one and the file could no longer be
    // found.
    for (const QByteArray& name : names) {
        const QString decoded = QFile::decodeName(name);
        EXPECT_EQ(QFile::encodeName(decoded), name);
    }
    // Valid UTF-8 decodes exactly as before.
    EXPECT_EQ(QFile::decodeName("caf\xc3\xa9 \xf0\x9f\x98\x80"), QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80"));

    // Saved, listed and read back under the very name.
    const QByteArray raw = QFile::encodeName(dir.path()) + "/l\xff.json";
    const QString name = QFile::decodeName(raw);
    const QByteArray image = readAllOf(QStringLiteral(MARKORA_FIXTURES_DIR "/label_files/red_3x2.png"));
    LabelFile().save(name, Json::array(), "red_3x2.png", 2, 3, image);
    // The word struct is needed because the function stat hides the type of the same name.
    struct stat info;
    // Asking the system with the raw bytes goes round Qt's conversions, so this checks the name
    // really on disk.
    EXPECT_EQ(::stat(raw.constData(), &info), 0);
    QDirIterator listing(dir.path(), QDir::Files);
    ASSERT_TRUE(listing.hasNext());
    const QString listed = listing.next();
    EXPECT_EQ(QFile::encodeName(listed), raw);
    EXPECT_EQ(LabelFile(listed).filename, name);
}

} // namespace
} // namespace markora
