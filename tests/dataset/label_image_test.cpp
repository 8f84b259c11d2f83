/*
 * Passes small label matrices to lblsave and judges the result by the file on disk: its name, its
 * PNG header, the palette indices and colours Qt reads back, and what remains after a refusal.
 * Every test builds paths inside the fixture's temporary folder, so no test sees another's output.
 * The returned name matters because lblsave may add an extension to the path it was given.
 */
#include "dataset/dataset.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace markora;

using markora::test::readFileIfAny;

namespace {

class LblsaveTest : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(LblsaveTest, appendsPngUnlessTheLastExtensionIsExactlyPng)
{
    const cv::Mat lbl = cv::Mat::zeros(2, 3, CV_32SC1);
    // Only a lower-case .png at the very end counts as the extension. A leading dot starts a name,
    // not an extension, so ".png" becomes ".png.png".
    const std::vector<std::pair<QString, QString>> table {
        {"out", "out.png"},
        {"out.png", "out.png"},
        {"out.PNG", "out.PNG.png"},
        {"a.b", "a.b.png"},
        {".png", ".png.png"},
        {"x.png.txt", "x.png.txt.png"},
        {"y.txt.png", "y.txt.png"},
    };
    for (const auto& [given, written] : table) {
        EXPECT_EQ(lblsave(path(given), lbl), path(written)) << given.toStdString();
        EXPECT_TRUE(QFile::exists(path(written))) << written.toStdString();
    }
    EXPECT_FALSE(QFile::exists(path("out")));
    EXPECT_FALSE(QFile::exists(path("out.PNG")));
}

TEST_F(LblsaveTest, writesAPalettePngWithTheLabelColours)
{
    cv::Mat lbl = (cv::Mat_<int>(2, 3) << -1, 0, 1, 2, 130, 254);
    const QString name = lblsave(path("lbl"), lbl);

    const QByteArray bytes = readFileIfAny(name);
    // Guards the header reads below. The colour type is byte 25: 8 signature bytes, 8 of chunk
    // length and name, 8 of width and height, then 1 of bit depth.
    ASSERT_GT(bytes.size(), 26);
    EXPECT_EQ(bytes.mid(1, 3), QByteArray("PNG"));
    EXPECT_EQ(static_cast<int>(bytes.at(25)), 3) << "PNG colour type must be indexed";

    QImage image(name);
    ASSERT_EQ(image.format(), QImage::Format_Indexed8);
    ASSERT_EQ(image.size(), QSize(3, 2));
    // The label -1 is stored as index 255; the other values keep their number. Index 4, for
    // example, is column 1, row 1 and holds 130.
    const std::vector<int> expected {255, 0, 1, 2, 130, 254};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(image.pixelIndex(i % 3, i / 3), expected[static_cast<std::size_t>(i)]) << "pixel " << i;
    const ColorMap& map = label_colormap();
    ASSERT_GE(image.colorCount(), 256);
    for (int i = 0; i < 256; ++i) {
        const QRgb c = image.color(i);
        EXPECT_EQ(qRed(c), map[i][0]);
        EXPECT_EQ(qGreen(c), map[i][1]);
        EXPECT_EQ(qBlue(c), map[i][2]);
    }
}

TEST_F(LblsaveTest, aBackgroundImageShowsTheFirstColourEverywhere)
{
    const QString name = lblsave(path("zeros.png"), cv::Mat::zeros(4, 5, CV_8UC1));
    const QImage rgb = QImage(name).convertToFormat(QImage::Format_RGB32);
    const Rgb first = label_colormap()[0];
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            ASSERT_EQ(rgb.pixel(x, y), qRgb(first[0], first[1], first[2]));
}

TEST_F(LblsaveTest, acceptsEveryIntegerTypeWithinRange)
{
    for (int type : {CV_8UC1, CV_8SC1, CV_16UC1, CV_16SC1, CV_32SC1}) {
        cv::Mat lbl(2, 2, type, cv::Scalar(7));
        const QImage image(lblsave(path(QStringLiteral("t%1").arg(type)), lbl));
        EXPECT_EQ(image.pixelIndex(1, 1), 7) << "type " << type;
    }
}

TEST_F(LblsaveTest, refusesValuesThatDoNotFitAndKeepsTheOldFile)
{
    const QString name = lblsave(path("keep"), cv::Mat::ones(2, 2, CV_32SC1));
    const QByteArray before = readFileIfAny(name);
    // 255 would fit a byte but is refused, because that index already stands for -1. The accepted
    // range is therefore -1 to 254.
    for (int bad : {255, -2, 1000}) {
        cv::Mat lbl = cv::Mat::zeros(2, 2, CV_32SC1);
        // One bad pixel among zeros is enough to refuse the whole matrix.
        lbl.at<int>(1, 0) = bad;
        try {
            lblsave(path("keep"), lbl);
            ADD_FAILURE() << "no failure for " << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()),
                "[" + name.toStdString()
                    + "] Cannot save the pixel-wise class label as PNG. Please "
                      "consider using the .npy format.");
        }
    }
    EXPECT_EQ(readFileIfAny(name), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList {"keep.png"});

    EXPECT_THROW(lblsave(path("f"), cv::Mat::zeros(2, 2, CV_32FC1)), std::invalid_argument);
    EXPECT_THROW(lblsave(path("c"), cv::Mat::zeros(2, 2, CV_8UC3)), std::invalid_argument);
    EXPECT_THROW(lblsave(path("e"), cv::Mat()), std::invalid_argument);
    // A missing folder is a runtime_error, so callers can tell a failed write from labels that
    // cannot be stored.
    EXPECT_THROW(lblsave(path("missing/dir/x"), cv::Mat::zeros(2, 2, CV_8UC1)), std::runtime_error);
}
