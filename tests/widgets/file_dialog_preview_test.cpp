/*
 * Checks that a file dialog's side pane shows a readable JSON file as text, shows an image as a
 * scaled picture, and hides for other paths. The fixture gives each test a fresh temporary folder
 * and a fresh dialog. The tests write files there, pass their paths straight to onChange, then
 * read the pane's label. The dialog is never shown, so they ask isHidden, because isVisible would
 * be false for a child of an unshown window.
 */
#include "widgets/file_dialog_preview.h"

#include "support/image_bytes.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace markora {
namespace {

class FileDialogPreviewTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString write(const QString& name, const QByteArray& bytes) { return test::writeFile(dir, name, bytes); }

    // The suffix of the name decides the format save writes. The check is an EXPECT because a
    // fatal assertion cannot stand in a function that returns a value.
    QString image(const QString& name, int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(img.save(path));
        return path;
    }

    // Declared before the dialog, so it is destroyed after it and the files outlast the dialog.
    QTemporaryDir dir;
    FileDialogPreview dialog;
};

TEST_F(FileDialogPreviewTest, IsQtsOwnDialogWidenedByAHiddenPane)
{
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog.labelPreview->size(), QSize(300, 300));
    EXPECT_TRUE(dialog.labelPreview->isHidden());
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_TRUE(dialog.labelPreview->label->wordWrap());
}

TEST_F(FileDialogPreviewTest, LabelFileShownAsIndentedAsciiJsonInFileOrder)
{
    const QString path = write(QStringLiteral("x.JSON"),
        QStringLiteral(R"({"version":"5.1.1","shapes":[{"label":"汽车","points":[[1.0,2.5]]}],"flags":{},"a":null})")
            .toUtf8());
    dialog.onChange(path);
    EXPECT_FALSE(dialog.labelPreview->isHidden());
    EXPECT_EQ(dialog.labelPreview->label->text(),
        QStringLiteral("{\n"
                       "    \"version\": \"5.1.1\",\n"
                       "    \"shapes\": [\n"
                       "        {\n"
                       "            \"label\": \"\\u6c7d\\u8f66\",\n"
                       "            \"points\": [\n"
                       "                [\n"
                       "                    1.0,\n"
                       "                    2.5\n"
                       "                ]\n"
                       "            ]\n"
                       "        }\n"
                       "    ],\n"
                       "    \"flags\": {},\n"
                       "    \"a\": null\n"
                       "}"));
    EXPECT_EQ(dialog.labelPreview->label->alignment(), Qt::AlignLeft | Qt::AlignTop);

    // The same pane goes from text to a picture, so the alignment set for JSON must not linger.
    dialog.onChange(image(QStringLiteral("wide.png"), 1000, 500));
    EXPECT_EQ(dialog.labelPreview->label->alignment(), Qt::AlignCenter);
}

TEST_F(FileDialogPreviewTest, ImagesAreScaledIntoTheBox)
{
    struct Case
    {
        int w, h;
        QSize shown;
    };
    // The longer side becomes 270 and the other follows in proportion, for small images too:
    // 100x100 grows to 270x270, and 50x200 gives 50 * 270 / 200 = 67.5, cut to 67.
    for (const Case c : {Case {1000, 500, {270, 135}}, Case {100, 100, {270, 270}}, Case {50, 200, {67, 270}}}) {
        dialog.onChange(image(QStringLiteral("img.png"), c.w, c.h));
        EXPECT_FALSE(dialog.labelPreview->isHidden());
        const QPixmap pixmap = dialog.labelPreview->label->pixmap(Qt::ReturnByValue);
        EXPECT_EQ(pixmap.size(), c.shown) << c.w << "x" << c.h;
    }
}

TEST_F(FileDialogPreviewTest, AnythingElseHidesThePane)
{
    const QString json = write(QStringLiteral("good.json"), "{\"a\": 1}");
    const QString jsonDir = dir.filePath(QStringLiteral("folder.json"));
    ASSERT_TRUE(QDir().mkpath(jsonDir));
    const QString cases[] = {
        write(QStringLiteral("broken.json"), "{\"a\": "),
        write(QStringLiteral("latin1.json"), "{\"a\": \"\xe9\"}"),
        write(QStringLiteral("notes.txt"), "hello"),
        write(QStringLiteral("fake.png"), "not an image"),
        jsonDir,
        dir.path(),
        dir.filePath(QStringLiteral("missing.json")),
    };
    for (const QString& path : cases) {
        // A good file opens the pane before each case, so a hidden pane afterwards is the work of
        // the path under test and not left over from the case before.
        dialog.onChange(json);
        ASSERT_FALSE(dialog.labelPreview->isHidden());
        dialog.onChange(path);
        EXPECT_TRUE(dialog.labelPreview->isHidden()) << path.toStdString();
        EXPECT_TRUE(dialog.labelPreview->label->text().isEmpty()) << path.toStdString();
    }
}

} // namespace
} // namespace markora
