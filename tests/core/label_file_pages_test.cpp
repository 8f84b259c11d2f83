// One page of a multi-page TIFF as a label file's image: the "page" member is read, written
// after the image path, refused when it is no page number or names a page the image lacks; the
// page paths and page label file names the window uses.
#include "core/image_pages.h"
#include "core/label_file.h"

#include "support/native_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace markora::test {
namespace {

// Builds a three-page TIFF in a fresh temporary directory before each test; QTemporaryDir deletes
// the directory again with the fixture.
class LabelFilePagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        std::vector<cv::Mat> pages;
        // cv::Mat takes rows before columns, so a page is 20 high and 30 wide and is later
        // expected as QSize(30, 20). The pages are filled with 1000, 2000 and 3000.
        for (int page = 0; page < 3; ++page)
            pages.emplace_back(20, 30, CV_16UC1, cv::Scalar(1000 * (page + 1)));
        writePages(pages, path("stack.tif"));
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    /// A label file naming stack.tif with `page` as the written value of its "page" member.
    QString labelFileWithPage(const char* page) const
    {
        // The name is the same on each call, so a second call replaces the first file; hence the
        // Truncate.
        const QString file = path("labels.json");
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // `page` goes in as raw JSON text: 2 is a number, "2" with its quotes a string and null a
        // real null.
        out.write(QByteArray(R"({"version": "5.1.1", "flags": {}, "shapes": [], "imagePath": "stack.tif", "page": )")
            + page + R"(, "imageData": null, "imageHeight": 20, "imageWidth": 30})");
        return file;
    }

    QTemporaryDir dir;
};

TEST_F(LabelFilePagesTest, ThePageIsReadAndWrittenAfterTheImagePath)
{
    LabelFile read;
    read.load(labelFileWithPage("2"), LabelFile::ImageFile::Size);
    EXPECT_EQ(read.page, std::optional<int>(2));
    EXPECT_EQ(read.imageSize, std::optional<QSize>(QSize(30, 20)));
    EXPECT_TRUE(read.otherData.empty());

    LabelFile written;
    written.save(path("out.json"), Json::array(), "stack.tif", 20, 30, std::nullopt, nullptr, nullptr, 2);
    QFile file(path("out.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The expected text spans three lines, so it checks the place of "page" between its neighbours
    // as well as its value.
    EXPECT_TRUE(file.readAll().contains("\"imagePath\": \"stack.tif\",\n  \"page\": 2,\n  \"imageData\": null,"));

    // An image of one page writes none, and a null page reads as none.
    written.save(path("plain.json"), Json::array(), "stack.tif", 20, 30);
    QFile plain(path("plain.json"));
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    EXPECT_FALSE(plain.readAll().contains("page"));
    // The same object held page 2 from the first load, so this also shows that a load resets the
    // page.
    read.load(labelFileWithPage("null"), LabelFile::ImageFile::Size);
    EXPECT_EQ(read.page, std::nullopt);
}

TEST_F(LabelFilePagesTest, APageThatIsNoPageNumberOrThatTheImageLacksIsRefused)
{
    struct Case
    {
        const char* page;
        LabelFile::ImageFile image;
        const char* message;
    };
    // The first five values are refused with Leave, by the value alone. 4294967297 is 2^32 + 1 and
    // would become 1 if cut to 32 bits. 4 is a valid number, but the stack has 3 pages, which
    // shows once the image is looked at with Size or Load.
    const Case cases[] = {
        {"0", LabelFile::ImageFile::Leave, "'page' must be a page number from 1"},
        {"-1", LabelFile::ImageFile::Leave, "'page' must be a page number from 1"},
        {"\"2\"", LabelFile::ImageFile::Leave, "'page' must be a page number from 1"},
        {"2.0", LabelFile::ImageFile::Leave, "'page' must be a page number from 1"},
        {"4294967297", LabelFile::ImageFile::Leave, "'page' must be a page number from 1"},
        {"4", LabelFile::ImageFile::Size, "page 4 is out of range"},
        {"4", LabelFile::ImageFile::Load, "has 3 pages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        LabelFile file;
        try {
            file.load(labelFileWithPage(c.page), c.image);
            ADD_FAILURE() << "loaded";
        } catch (const LabelFileError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_FALSE(file.filename.has_value());
    }
}

TEST(ImagePages, PagePathsAndTheirLabelFiles)
{
    EXPECT_EQ(page_path("/d/stack.tif", 2), QStringLiteral("/d/stack.tif#2"));
    // The extension is matched whatever its case.
    const std::optional<ImagePage> page = split_page_path("/d/stack.TIFF#12");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->file, QStringLiteral("/d/stack.TIFF"));
    EXPECT_EQ(page->page, 12);
    // These are no page paths: no page part, not a TIFF, page 0, an empty number, trailing text, a
    // sign, and a number too large for a 32-bit int.
    for (const char* other : {"/d/stack.tif", "/d/a.png#2", "/d/stack.tif#0", "/d/stack.tif#", "/d/stack.tif#2x",
             "/d/stack.tif#-2", "/d/stack.tif#12345678901"})
        EXPECT_FALSE(split_page_path(other)) << other;
    EXPECT_EQ(page_file("/d/stack.tif#3"), QStringLiteral("/d/stack.tif"));
    // A '#' before the extension belongs to the file name and stays.
    EXPECT_EQ(page_file("/d/a#3.png"), QStringLiteral("/d/a#3.png"));

    // The number is padded to four digits, but a longer one is kept whole: 2 gives p0002, 12345
    // gives p12345. The dot in the directory name d.x is not taken for a suffix.
    EXPECT_EQ(page_label_path("/d/stack.json", 2), QStringLiteral("/d/stack_p0002.json"));
    EXPECT_EQ(page_label_path("/d.x/stack", 12345), QStringLiteral("/d.x/stack_p12345"));
}

} // namespace
} // namespace markora::test
