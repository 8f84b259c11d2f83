// Opening files in the real window: images and label files, the three load errors, the
// label file looked up in the output directory, image flags, keep-previous and recent files.
#include "document_helpers.h"

#include "support/image_bytes.h"
#include "support/stderr_capture.h"
#include "widgets/label_list_widget.h"

#include <QAction>
#include <QImageReader>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>

namespace markora::test {
namespace {

// Opens images and label files in a real MainWindow and checks what it then holds: the shown file,
// shapes, image flags, unsaved mark and recent files. The files are first written to the work
// directory, and a label file is matched by the image's base name, so p.png goes with p.json. A
// message box is watched before the call that raises it. openAndWait or waitForLoad comes before
// the checks on a loaded file, since loading may still be running when the opening call returns.
class OpenTest : public WindowTest
{
protected:
    QString path(const QString& name) const { return QDir(workDir()).filePath(name); }

    /// A label file for `imageName` (beside it) with one polygon labelled `label`.
    void writeLabelFile(
        const QString& jsonPath, const QString& imageName, const QString& label, const QByteArray& flags = "{}")
    {
        // arg replaces the three placeholders in one pass, so a label containing %3 stays as it
        // is. Nothing is escaped for JSON: flags must be a complete JSON object, and a quote or
        // backslash in the label or image name would spoil the file.
        const QByteArray text = QStringLiteral(R"({
  "version": "5.1.1",
  "flags": %1,
  "shapes": [
    {"label": "%2", "points": [[1, 2], [30, 2], [30, 20]], "group_id": null,
     "shape_type": "polygon", "flags": {}}
  ],
  "imagePath": "%3",
  "imageData": null
})")
                                    .arg(QString::fromUtf8(flags), label, imageName)
                                    .toUtf8();
        writeText(jsonPath, text);
    }
};

TEST_F(OpenTest, ImageWithoutLabelFile)
{
    const QString image = writeImage(path("a.png"), 40, 30);
    auto window = makeWindow();
    EXPECT_TRUE(openAndWait(*window, image));
    EXPECT_EQ(shownFile(window), image);
    EXPECT_EQ(state(window).imagePath, std::optional<QString>(image));
    EXPECT_FALSE(state(window).labelFile.has_value());
    EXPECT_EQ(canvasOf(window)->imageSize(), QSize(40, 30));
    EXPECT_TRUE(canvasOf(window)->isEnabled());
    EXPECT_TRUE(action(window, "createMode")->isEnabled());
    EXPECT_FALSE(showsUnsaved(window));
    // deleteFile depends on a label file, not on the image: it is off here and on in the test that
    // has one.
    EXPECT_FALSE(action(window, "deleteFile")->isEnabled());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("markora - ") + image);
    EXPECT_EQ(state(window).recentFiles.value(0), image);
    EXPECT_EQ(window->currentPath(), QFileInfo(image).path());
}

TEST_F(OpenTest, TheThreeLoadErrors)
{
    writeText(path("broken.json"), "{ not json");
    writeText(path("text.png"), "just text");
    const QString missing = path("missing.png");
    struct Case
    {
        QString file;
        QString text;
    };
    // The supported formats depend on the Qt plugins present, so the expected list is built at run
    // time, in the order that Qt reports.
    const QString formats = [] {
        QStringList patterns;
        for (const QByteArray& f : QImageReader::supportedImageFormats())
            patterns << QStringLiteral("*.") + QString::fromLatin1(f);
        return patterns.join(QLatin1Char(','));
    }();
    const Case cases[] = {
        {missing, QStringLiteral("No such file: <b>%1</b>").arg(missing)},
        {path("broken.json"),
            QStringLiteral("<p><b>(.*)</b></p><p>Make sure <i>%1</i> is a valid label file.").arg(path("broken.json"))},
        {path("text.png"),
            QStringLiteral("<p>Make sure <i>%1</i> is a valid image file.<br/>Supported image "
                           "formats: %2</p>")
                .arg(path("text.png"), formats)},
    };
    const QString good = writeImage(path("good.png"), 20, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        auto window = makeWindow();
        // A good image is opened first, so that the checks for an empty window prove that the
        // failed load cleared it.
        ASSERT_TRUE(openAndWait(*window, good));
        auto seen = watchMessageBox();
        EXPECT_FALSE(openAndWait(*window, c.file));
        EXPECT_EQ(seen->title, QStringLiteral("Error opening file"));
        const QString expected = QStringLiteral("<p><b>Error opening file</b></p>") + c.text;
        // The broken JSON case carries (.*) where the parser's message goes, whose wording is not
        // fixed here. Escaping the whole text turns that marker into \(\.\*\), which is then
        // replaced by .+; the anchored pattern still demands that everything around it match
        // exactly.
        if (c.text.contains(QStringLiteral("(.*)")))
            EXPECT_TRUE(
                QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(expected).replace(
                                       QStringLiteral("\\(\\.\\*\\)"), QStringLiteral(".+"))))
                    .match(seen->text)
                    .hasMatch())
                << seen->text.toStdString();
        else
            EXPECT_EQ(seen->text, expected);
        // The window holds no document afterwards; the actions keep their states.
        EXPECT_TRUE(shownFile(window).isEmpty());
        EXPECT_FALSE(canvasOf(window)->isEnabled());
        EXPECT_EQ(labelListOf(window)->count(), 0);
        EXPECT_TRUE(action(window, "createMode")->isEnabled());
    }
}

TEST_F(OpenTest, ImageWithLabelFileShowsItsShapesAndFlags)
{
    Json config = defaultConfig();
    config["flags"] = Json::array({"a", "b"});
    const QString image = writeImage(path("p.png"), 40, 30);
    writeLabelFile(path("p.json"), QStringLiteral("p.png"), QStringLiteral("cat"), R"({"c": true, "b": true})");
    auto window = makeWindow(config);
    ASSERT_TRUE(openAndWait(*window, image));
    ASSERT_TRUE(state(window).labelFile.has_value());
    EXPECT_EQ(labelListOf(window)->count(), 1);
    EXPECT_EQ(canvasOf(window)->shapes().size(), 1);
    EXPECT_TRUE(action(window, "deleteFile")->isEnabled());
    EXPECT_TRUE(action(window, "saveAs")->isEnabled());

    // Configured flags first in their order, the file's values laid over, new names after.
    QStringList flags;
    // Name and state are joined so that one comparison covers both and the order too: b is off by
    // configuration and on only through the file.
    for (int i = 0; i < flagListOf(window)->count(); ++i) {
        const QListWidgetItem* item = flagListOf(window)->item(i);
        flags << item->text() + (item->checkState() == Qt::Checked ? QStringLiteral("=1") : QStringLiteral("=0"));
    }
    EXPECT_EQ(flags, (QStringList {"a=0", "b=1", "c=1"}));
    EXPECT_FALSE(showsUnsaved(window));
}

TEST_F(OpenTest, AStoredImageSizeThatDiffersFromTheUprightImageIsLoggedAndCorrectedOnSave)
{
    // Stored 40x30 and turned by EXIF orientation 6: upright the image is 30 wide, 40 high.
    writeText(path("turned.jpg"), withOrientation(encoded(noiseImage(40, 30), "JPEG", 90), 6));
    struct Case
    {
        int storedHeight;
        int storedWidth;
        int heightErrors;
        int widthErrors;
    };
    // The members are stored height, stored width and the expected message counts. The upright
    // image is 40 high and 30 wide, so 30, 40 is wrong in both, 40, 30 fits, and 40, 31 is wrong
    // in the width alone.
    for (const Case& c : {Case {30, 40, 1, 1}, Case {40, 30, 0, 0}, Case {40, 31, 0, 1}}) {
        // Written anew in each round because the save at the end replaces the file with the
        // corrected numbers.
        writeText(path("turned.json"),
            QStringLiteral(R"({"version": "5.1.1", "flags": {}, "shapes": [],
            "imagePath": "turned.jpg", "imageData": null, "imageHeight": %1, "imageWidth": %2})")
                .arg(c.storedHeight)
                .arg(c.storedWidth)
                .toUtf8());
        auto window = makeWindow();
        // The capture has to start before the open, as the messages are logged during loading.
        StderrCapture capture;
        ASSERT_TRUE(openAndWait(*window, path("turned.jpg")));
        const std::string log = capture.text();
        const auto count = [&log](const std::string& text) {
            int n = 0;
            for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(count("imageHeight does not match with imageData or imagePath, so getting imageHeight from actual "
                        "image."),
            c.heightErrors)
            << log;
        EXPECT_EQ(count("imageWidth does not match with imageData or imagePath, so getting imageWidth from actual "
                        "image."),
            c.widthErrors)
            << log;
        EXPECT_EQ(canvasOf(window)->imageSize(), QSize(30, 40));

        ASSERT_TRUE(window->saveLabels(path("turned.json")));
        const QByteArray saved = readAll(path("turned.json"));
        EXPECT_TRUE(saved.contains("\"imageHeight\": 40,")) << saved.toStdString();
        // The width is the last key of the object, so a line break follows it where the height has
        // a comma.
        EXPECT_TRUE(saved.contains("\"imageWidth\": 30\n")) << saved.toStdString();
    }
}

TEST_F(OpenTest, OutputDirectoryDecidesWhichLabelFileIsRead)
{
    const QString image = writeImage(path("img/q.png"), 40, 30);
    writeLabelFile(path("img/q.json"), QStringLiteral("q.png"), QStringLiteral("beside"));
    // imagePath is relative to the directory of its label file, so the one in out has to go up and
    // across to img. The differing labels show which file was read.
    writeLabelFile(path("out/q.json"), QStringLiteral("../img/q.png"), QStringLiteral("outside"));

    auto window = makeWindow(std::nullopt, QString(), QString(), path("out"));
    ASSERT_TRUE(openAndWait(*window, image));
    ASSERT_EQ(canvasOf(window)->shapes().size(), 1);
    EXPECT_EQ(canvasOf(window)->shapes().first()->label, QStringLiteral("outside"));
    // The image path is the label file's directory joined with the stored relative path and not
    // simplified, so the .. stays in it.
    EXPECT_EQ(state(window).imagePath, std::optional<QString>(path("out") + QStringLiteral("/../img/q.png")));

    // A label file opened directly is looked for in the output directory; the beside one
    // is then tried as an image and refused.
    EXPECT_TRUE(openAndWait(*window, path("img/q.json")));
    EXPECT_EQ(canvasOf(window)->shapes().first()->label, QStringLiteral("outside"));
    writeText(path("img/r.json"), "{}");
    auto seen2 = watchMessageBox();
    EXPECT_FALSE(openAndWait(*window, path("img/r.json")));
    EXPECT_TRUE(seen2->text.contains(QStringLiteral("is a valid image file")));
}

TEST_F(OpenTest, KeepPreviousCarriesShapesOntoAnImageWithoutLabelFile)
{
    Json config = defaultConfig();
    config["keep_prev"] = true;
    const QString first = writeImage(path("k1.png"), 40, 30);
    const QString labelled = writeImage(path("k2.png"), 40, 30);
    const QString bare = writeImage(path("k3.png"), 40, 30);
    writeLabelFile(path("k1.json"), QStringLiteral("k1.png"), QStringLiteral("one"));
    writeLabelFile(path("k2.json"), QStringLiteral("k2.png"), QStringLiteral("two"));

    auto window = makeWindow(config);
    ASSERT_TRUE(openAndWait(*window, first));
    // k2 has its own label file, whose shape replaces the one from k1; finding one shape rather
    // than two shows that nothing was carried over.
    ASSERT_TRUE(openAndWait(*window, labelled));
    ASSERT_EQ(canvasOf(window)->shapes().size(), 1);
    EXPECT_EQ(canvasOf(window)->shapes().first()->label, QStringLiteral("two"));
    EXPECT_FALSE(showsUnsaved(window));

    ASSERT_TRUE(openAndWait(*window, bare));
    ASSERT_EQ(canvasOf(window)->shapes().size(), 1);
    EXPECT_EQ(canvasOf(window)->shapes().first()->label, QStringLiteral("two"));
    EXPECT_EQ(labelListOf(window)->count(), 1);
    // The carried shape is in no label file for k3.png yet, so the document counts as unsaved,
    // unlike the one for k2.png.
    EXPECT_TRUE(showsUnsaved(window));
    EXPECT_TRUE(window->windowTitle().endsWith(QLatin1Char('*')));
    state(window).dirty = false;
}

TEST_F(OpenTest, RecentFilesListAndMenu)
{
    auto window = makeWindow();
    QStringList files;
    for (int i = 0; i < 8; ++i)
        files << writeImage(path(QStringLiteral("r%1.png").arg(i)), 8, 8);
    // Each file goes to the front of a list that holds 7. After r0 to r7 it runs from r7 down to
    // r1, and r0 has dropped out.
    for (const QString& f : files)
        window->addRecentFile(f);
    ASSERT_EQ(state(window).recentFiles.size(), 7);
    EXPECT_EQ(state(window).recentFiles.first(), files[7]);
    EXPECT_FALSE(state(window).recentFiles.contains(files[0]));

    // An entry already present moves to the front without pushing another out: the order is now
    // r3, r7, r6, r5, r4, r2, r1.
    window->addRecentFile(files[3]);
    EXPECT_EQ(state(window).recentFiles.size(), 7);
    EXPECT_EQ(state(window).recentFiles.first(), files[3]);
    EXPECT_TRUE(state(window).recentFiles.contains(files[1]));

    // The current file and vanished paths are left out; the rest are numbered from &1.
    state(window).filename = files[3];
    QFile::remove(files[7]);
    window->updateFileMenu();
    QStringList texts;
    for (QAction* action : window->menus.recentFiles->actions())
        texts << action->text();
    // With r3 and r7 taken out of that order, r6 becomes the first entry, and the numbers run on
    // without gaps.
    EXPECT_EQ(texts, (QStringList {"&1 r6.png", "&2 r5.png", "&3 r4.png", "&4 r2.png", "&5 r1.png"}));

    // Triggering an entry opens it.
    window->menus.recentFiles->actions().at(1)->trigger();
    waitForLoad(*window);
    EXPECT_EQ(shownFile(window), files[5]);
}

TEST_F(OpenTest, ErrorMessageShowsTitleInBoldThenTheMessage)
{
    auto window = makeWindow();
    auto seen = watchMessageBox();
    // The percent signs must come through unchanged: filling in title and message one after the
    // other would let the message replace the %1 in the title.
    window->errorMessage(QStringLiteral("Title %1"), QStringLiteral("body %2"));
    EXPECT_EQ(seen->title, QStringLiteral("Title %1"));
    EXPECT_EQ(seen->text, QStringLiteral("<p><b>Title %1</b></p>body %2"));
}

TEST_F(OpenTest, OpenDialogOffersImagesAndLabelFiles)
{
    const QString image = writeImage(path("o.png"), 16, 16);
    auto window = makeWindow();
    QString title;
    QStringList filters;
    // Capturing by reference works because title, filters and image outlive openFile, inside which
    // the dialog runs.
    answerNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        dialog->selectFile(image);
        // accept is protected in QFileDialog, so it is called by name through the meta-object
        // system.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    window->openFile();
    waitForLoad(*window);
    EXPECT_EQ(title, QStringLiteral("markora - Choose Image or Label file"));
    ASSERT_EQ(filters.size(), 1);
    // The image patterns in between depend on the formats available, so only the beginning and the
    // closing *.json are compared.
    EXPECT_TRUE(filters.first().startsWith(QStringLiteral("Image & Label files (*.")));
    EXPECT_TRUE(filters.first().endsWith(QStringLiteral(" *.json)")));
    EXPECT_EQ(shownFile(window), image);
}

} // namespace
} // namespace markora::test
