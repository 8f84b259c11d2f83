// Whether files exist, from their folders' listings, says what QFileInfo::exists says of each
// kind of entry, also for names in no valid encoding and after a folder has left the few kept.
#include "core/listed_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace markora {
namespace {

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

TEST(ListedNamesTest, AnswersAsTheFileSystemForEveryKindOfEntry)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString d = root.path();
    QDir().mkpath(d + "/images/sub.json");
    QDir().mkpath(d + "/out");
    touch(d + "/images/a.json");
    touch(d + "/images/Ä 中.json");
    touch(d + "/out/b.json");
    touch(d + "/images/target.json");
    ASSERT_EQ(::symlink("target.json", QFile::encodeName(d + "/images/link.json")), 0);
    ASSERT_EQ(::symlink("nowhere.json", QFile::encodeName(d + "/images/broken.json")), 0);
    const QString invalid = QFile::decodeName(QFile::encodeName(d) + "/images/l\xff.json");
    touch(invalid);

    const QString paths[]
        = {d + "/images/a.json", d + "/images/A.json", d + "/images/Ä 中.json", d + "/images/sub.json",
            d + "/images/link.json", d + "/images/broken.json", d + "/images/missing.json", invalid, d + "/out/b.json",
            d + "/out/a.json", d + "/no folder/a.json", d + "/images/", d + "/images/.", d + "/images/..", d + "/out"};
    ListedNames listed;
    // Twice over, with enough other folders between for the first ones to be listed again.
    for (int round = 0; round < 2; ++round) {
        for (const QString& path : paths)
            EXPECT_EQ(listed.exists(path), QFileInfo::exists(path)) << path.toStdString() << " round " << round;
        for (int other = 0; other < 6; ++other)
            EXPECT_FALSE(listed.exists(d + QStringLiteral("/other%1/x.json").arg(other)));
    }

    // A relative path asks the working folder.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(d + "/images");
    ListedNames relative;
    EXPECT_TRUE(relative.exists("a.json"));
    EXPECT_FALSE(relative.exists("missing.json"));
    QDir::setCurrent(cwd);
}

} // namespace
} // namespace markora
