// Exports to COCO, VOC and YOLO and imports back: what each format holds comes back, what it
// cannot hold is named in the report; the output does not depend on --jobs or on sharding.
#include "dataset/dataset.h"

#include "support/image_bytes.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <map>
#include <random>

using namespace markora;

namespace {

const QString FIXTURES = QStringLiteral(MARKORA_FIXTURES_DIR "/exchange");
using Reason = ExchangeReport::Reason;

QStringList fixture_files()
{
    return {FIXTURES + "/street.json", FIXTURES + "/park.json", FIXTURES + "/embedded.json"};
}

// Drops the last suffix alone, so "a.b.json" gives "a.b". Imported files are looked up by this
// stem.
QString stem_of(const QString& file)
{
    return QFileInfo(file).completeBaseName();
}

// YOLO counts as two formats because the task changes what survives an export, although both are
// read back by the same import.
enum class Format
{
    Coco,
    Voc,
    YoloDetect,
    YoloSegment
};

// The options are taken by value, so setting the YOLO task here leaves the caller's copy as it
// was; the jobs test passes one set of options for several formats.
ExchangeReport run_export(Format format, const QStringList& files, const QString& out, ExchangeOptions options = {})
{
    switch (format) {
    case Format::Coco:
        return export_coco(files, out, options);
    case Format::Voc:
        return export_voc(files, out, options);
    case Format::YoloDetect:
        options.yolo_task = YoloTask::Detect;
        return export_yolo(files, out, options);
    case Format::YoloSegment:
        options.yolo_task = YoloTask::Segment;
        return export_yolo(files, out, options);
    }
    return ExchangeReport();
}

// COCO is read from its annotation file, the others from the export folder. The plain name
// annotations.json holds for an export without shards or a val split, since those add a suffix to
// it. The YOLO import is not told which task wrote the rows.
ExchangeReport run_import(Format format, const QString& exported, const QString& out)
{
    switch (format) {
    case Format::Coco:
        return import_coco(exported + "/annotations.json", out);
    case Format::Voc:
        return import_voc(exported, out);
    default:
        return import_yolo(exported, out);
    }
}

/// One object as a format gives it back: its label, type, points, and whether it is a group.
struct Expected
{
    QString label;
    QString type;
    // Left empty for a circle, whose exact vertices are not predicted; the round trip then asks
    // for at least eight points instead.
    QVector<QPointF> points;
    // Says that a group ID must be present, not which number it has, as an import may number
    // groups its own way.
    bool grouped = false;
};

// Needs at least one point, as the first one seeds the limits. The result runs from top left to
// bottom right whatever the order of the input.
QVector<QPointF> box_of(const QVector<QPointF>& points)
{
    double x0 = points[0].x(), x1 = x0, y0 = points[0].y(), y1 = y0;
    for (const QPointF& p : points) {
        x0 = std::min(x0, p.x()), x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y()), y1 = std::max(y1, p.y());
    }
    return {QPointF(x0, y0), QPointF(x1, y1)};
}

// Gives points whose bounding box is that of the shape. A circle is stored as its centre and a
// point on the rim, which would not span it: centre (50, 12) with radius 6 becomes (44, 6) and
// (56, 18).
QVector<QPointF> outline(const ShapeRecord& s)
{
    if (s.shape_type == "circle") {
        const double r = std::hypot(s.points[1].x() - s.points[0].x(), s.points[1].y() - s.points[0].y());
        return {s.points[0] - QPointF(r, r), s.points[0] + QPointF(r, r)};
    }
    return s.points;
}

/// The pixels the rasteriser gives a shape, as a rectangle from the first to the last pixel.
QVector<QPointF> mask_box(const std::vector<const ShapeRecord*>& shapes, int height, int width)
{
    // The masks are joined before the box is taken, so a group gets one box. The far corner is the
    // last pixel inside: x = 5 with width 10 gives 14, not 15.
    cv::Mat all = cv::Mat::zeros(height, width, CV_8UC1);
    for (const ShapeRecord* s : shapes)
        cv::bitwise_or(all, shape_to_mask({height, width}, s->points, s->shape_type), all);
    const cv::Rect r = cv::boundingRect(all);
    return {QPointF(r.x, r.y), QPointF(r.x + r.width - 1, r.y + r.height - 1)};
}

/// A polygon drawn exactly as exports write rectangles (corners from the top left, clockwise)
/// cannot be told from one, and comes back as a rectangle.
bool is_box_polygon(const ShapeRecord& s)
{
    // (0,0), (4,0), (4,3), (0,3) passes. The same corners listed the other way round fail at the
    // first comparison of y, and the strict comparisons at the end rule out boxes without width or
    // height.
    const QVector<QPointF>& p = s.points;
    return s.shape_type == "polygon" && p.size() == 4 && p[0].y() == p[1].y() && p[1].x() == p[2].x()
        && p[2].y() == p[3].y() && p[3].x() == p[0].x() && p[0].x() < p[1].x() && p[1].y() < p[2].y();
}

/// What `format` should give back for the shapes of a file, in order.
std::vector<Expected> expected(Format format, const LabelFile& file, int height, int width)
{
    // Shapes are first gathered into objects, then each object is turned into what the format
    // returns. The objects hold pointers into file.shapes, so the file must stay unchanged while
    // they are in use.
    std::vector<std::vector<const ShapeRecord*>> objects;
    std::map<std::pair<QString, int>, std::size_t> groups;
    for (const ShapeRecord& s : file.shapes) {
        // Without a line width these have no area to export, so they are expected in the report
        // and not among the returned shapes.
        if (s.shape_type == "line" || s.shape_type == "linestrip" || s.shape_type == "point")
            continue;
        // Segment rows are written per shape, so there the members of a group stay separate
        // objects.
        if (s.group_id && format != Format::YoloSegment) {
            // The index offered is the one the object gets if the key is new. If label and group
            // ID were seen before, the shape joins the earlier object, so a group stands where its
            // first member stood: car 1, person, car 1 gives {car, car}, {person}.
            const auto [it, added] = groups.emplace(std::make_pair(s.label, *s.group_id), objects.size());
            if (!added) {
                objects[it->second].push_back(&s);
                continue;
            }
        }
        objects.push_back({&s});
    }
    std::vector<Expected> result;
    for (const auto& object : objects) {
        const ShapeRecord& first = *object.front();
        // A group ID on a single shape does not count as a group, so that shape is expected back
        // without an ID.
        const bool grouped = object.size() > 1;
        switch (format) {
        case Format::Coco:
        case Format::YoloSegment:
            for (const ShapeRecord* s : object) {
                // Corners 0 and 2 are opposite ones, which is all a rectangle stores. Polygons
                // within a group keep their type even when they are box-shaped.
                if (!grouped && is_box_polygon(*s))
                    result.push_back({s->label, "rectangle", {s->points[0], s->points[2]}, false});
                else
                    result.push_back({s->label, s->shape_type == "circle" ? "polygon" : s->shape_type,
                        s->shape_type == "circle" ? QVector<QPointF>() : s->points, grouped});
            }
            break;
        // One row for the whole object: the box around the outlines of its members. The group
        // itself does not come back.
        case Format::YoloDetect: {
            QVector<QPointF> all;
            for (const ShapeRecord* s : object)
                all += outline(*s);
            result.push_back({first.label, "rectangle", box_of(all), false});
            break;
        }
        // VOC boxes come from the rasterised pixels and not from the points, hence the whole
        // numbers.
        case Format::Voc:
            result.push_back({first.label, "rectangle", mask_box(object, height, width), false});
            break;
        }
    }
    return result;
}

double tolerance(Format format, int height, int width)
{
    // COCO keeps doubles exactly, VOC whole pixels of integer-cornered boxes; YOLO six decimals.
    return format == Format::YoloDetect || format == Format::YoloSegment ? 1e-6 * std::max(height, width) : 0.0;
}

struct RoundTrip
{
    const char* name;
    Format format;
    std::map<QString, int> dropped; ///< shape type -> shapes named as dropped
    std::map<QString, int> converted; ///< shape type -> shapes named as converted
    // Shape type -> shapes named as kept by their box alone. In these three maps a type that is
    // not listed stands for a count of zero.
    std::map<QString, int> box_only;
};

class ExchangeRoundTrip : public ::testing::TestWithParam<RoundTrip>
{
};

// Exports the fixtures, checks the report by type and reason, imports the result, and compares it
// shape by shape with what expected() derives from the original files.
TEST_P(ExchangeRoundTrip, givesBackWhatTheFormatHoldsAndReportsTheRest)
{
    const RoundTrip& c = GetParam();
    QTemporaryDir dir;
    const QString out = dir.filePath("out"), back = dir.filePath("back");
    const ExchangeReport report = run_export(c.format, fixture_files(), out);
    ASSERT_FALSE(report.any_failed()) << report.text().toStdString();
    // Dropped shapes give status 3; conversions and shapes reduced to boxes do not raise it.
    EXPECT_EQ(exit_status(report), c.dropped.empty() ? 0 : 3);
    // The types a row does not list are checked as well, so an unexpected entry in the report
    // fails the test.
    for (const QString type : {"polygon", "rectangle", "circle", "line", "linestrip", "point", "group"}) {
        const auto count = [&](const std::map<QString, int>& m) { return m.count(type) ? m.at(type) : 0; };
        EXPECT_EQ(report.count(Reason::Dropped, type), count(c.dropped)) << type.toStdString();
        EXPECT_EQ(report.count(Reason::Converted, type), count(c.converted)) << type.toStdString();
        EXPECT_EQ(report.count(Reason::BoxOnly, type), count(c.box_only)) << type.toStdString();
    }
    QFile saved(out + "/export-report.txt");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), report.text());

    const ExchangeReport imported = run_import(c.format, out, back);
    ASSERT_FALSE(imported.any_failed()) << imported.text().toStdString();
    for (const QString& file : fixture_files()) {
        const LabelFile original(file);
        // The size is taken from the decoded pixels, as both the VOC boxes and the YOLO tolerance
        // depend on it.
        const QImage image = img_data_to_pil(*original.imageData);
        const LabelFile returned(back + "/" + stem_of(file) + ".json");
        const std::vector<Expected> want = expected(c.format, original, image.height(), image.width());
        // Has to stop the test on a mismatch, because the loop below indexes the returned shapes
        // by position in the expected list.
        ASSERT_EQ(returned.shapes.size(), static_cast<int>(want.size())) << file.toStdString();
        const double tol = tolerance(c.format, image.height(), image.width());
        std::map<int, int> group_sizes;
        for (std::size_t i = 0; i < want.size(); ++i) {
            const ShapeRecord& got = returned.shapes[static_cast<int>(i)];
            const std::string where = file.toStdString() + " shape " + std::to_string(i);
            EXPECT_EQ(got.label, want[i].label) << where;
            EXPECT_EQ(got.shape_type, want[i].type) << where;
            EXPECT_EQ(got.group_id.has_value(), want[i].grouped) << where;
            if (got.group_id)
                ++group_sizes[*got.group_id];
            if (want[i].points.isEmpty()) {
                EXPECT_GE(got.points.size(), 8) << where << ": a circle comes back as a polygon";
                continue;
            }
            ASSERT_EQ(got.points.size(), want[i].points.size()) << where;
            for (int k = 0; k < got.points.size(); ++k) {
                EXPECT_NEAR(got.points[k].x(), want[i].points[k].x(), tol) << where << " point " << k;
                EXPECT_NEAR(got.points[k].y(), want[i].points[k].y(), tol) << where << " point " << k;
            }
        }
        // The sizes are counted afresh for each file. An ID found on one shape alone, or shared by
        // two groups, would give a size other than 2.
        for (const auto& [group, size] : group_sizes)
            EXPECT_EQ(size, 2) << "the two polygons of the group share one group ID, nothing else does";
        EXPECT_EQ(returned.imageData.has_value(), true);
        EXPECT_EQ(img_data_to_pil(*returned.imageData).size(), image.size()) << "the image is found again";
    }
}

// The rows drop the same three types, as none of the formats is given a line width here. The name
// becomes part of the test's name, where gtest accepts letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, ExchangeRoundTrip,
    ::testing::Values(
        RoundTrip {"coco", Format::Coco, {{"line", 1}, {"linestrip", 1}, {"point", 1}}, {{"circle", 1}}, {}},
        RoundTrip {
            "voc", Format::Voc, {{"line", 1}, {"linestrip", 1}, {"point", 1}}, {{"circle", 1}, {"polygon", 6}}, {}},
        RoundTrip {"yolo_detect", Format::YoloDetect, {{"line", 1}, {"linestrip", 1}, {"point", 1}}, {{"group", 1}},
            {{"polygon", 6}, {"circle", 1}}},
        RoundTrip {"yolo_segment", Format::YoloSegment, {{"line", 1}, {"linestrip", 1}, {"point", 1}},
            {{"circle", 1}, {"group", 1}}, {}}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// With a width set, the three types that are otherwise dropped are converted, so nothing is lost
// and the status is 0.
TEST(Exchange, lineWidthTurnsLinesAndPointsIntoPolygonsOfThatWidth)
{
    QTemporaryDir dir;
    ExchangeOptions options;
    options.line_width = 4;
    const ExchangeReport report = export_coco(fixture_files(), dir.path(), options);
    EXPECT_EQ(exit_status(report), 0) << report.text().toStdString();
    for (const char* type : {"line", "linestrip", "point"})
        EXPECT_EQ(report.count(Reason::Converted, type), 1) << type;

    const ExchangeReport back = import_coco(dir.filePath("annotations.json"), dir.filePath("back"));
    const LabelFile street(dir.filePath("back/street.json"));
    // car, person, tree, the car group (2), lane, sign
    ASSERT_EQ(street.shapes.size(), 7);
    // The index follows the order listed above: three single shapes, two from the group, then lane
    // and sign.
    const ShapeRecord& lane = street.shapes[5];
    EXPECT_EQ(lane.label, "lane");
    ASSERT_EQ(lane.points.size(), 4) << "a straight line is a rectangle of its width, flat at the ends";
    // From 44 to 48 is the width of 4, two pixels either side of y = 46. The x range stops at the
    // ends of the line, 0 and 63, so no caps are added.
    EXPECT_EQ(box_of(lane.points), (QVector<QPointF> {QPointF(0, 44), QPointF(63, 48)}));
    const QVector<QPointF> sign = box_of(street.shapes[6].points);
    // Half the width is the radius, 2, so a left edge at 8 puts the centre at x = 10. The lower
    // edge has half a pixel of slack, as the disc is a polygon and need not have a vertex at its
    // lowest point.
    EXPECT_NEAR(sign[0].x(), 8, 1e-9);
    EXPECT_NEAR(sign[1].y(), 7, 0.5 + 1e-9) << "a point is a disc of the width";
}

TEST(Exchange, circlesBecomePolygonsWithinHalfAPixel)
{
    QTemporaryDir dir;
    export_coco({FIXTURES + "/street.json"}, dir.path());
    import_coco(dir.filePath("annotations.json"), dir.filePath("back"));
    // Copied out by value, since the label file is a temporary that is gone after this statement.
    const ShapeRecord tree = LabelFile(dir.filePath("back/street.json")).shapes[2];
    ASSERT_EQ(tree.label, "tree");
    const QPointF centre(50, 12);
    const double r = 6;
    // The vertices lie on the circle, so the polygon strays furthest at the middle of an edge, by
    // r(1 - cos(pi/n)) for n equal edges. At r = 6 that is 0.46 for eight edges but 0.59 for
    // seven. The modulo includes the edge that closes the polygon.
    for (int k = 0; k < tree.points.size(); ++k) {
        const QPointF a = tree.points[k], b = tree.points[(k + 1) % tree.points.size()];
        EXPECT_NEAR(std::hypot(a.x() - centre.x(), a.y() - centre.y()), r, 1e-9);
        const QPointF mid = (a + b) / 2;
        EXPECT_LE(r - std::hypot(mid.x() - centre.x(), mid.y() - centre.y()), 0.5);
    }
}

TEST(Exchange, fixedLabelsNumberClassesAndDropOtherLabels)
{
    QTemporaryDir dir;
    ExchangeOptions options;
    // Value 0 is the background, which YOLO has no class for, so a label's YOLO index is its value
    // less one.
    options.labels = LabelNameToValue {{"_background_", 0}, {"car", 1}, {"person", 2}, {"bench", 3}};
    const ExchangeReport report = export_yolo(fixture_files(), dir.path(), options);
    EXPECT_EQ(exit_status(report), 3);
    EXPECT_EQ(report.count(Reason::Dropped, "circle"), 1) << "tree is not listed";
    EXPECT_TRUE(report.text().contains("label not in the labels file")) << report.text().toStdString();
    QFile labels(dir.filePath("labels/embedded.txt"));
    ASSERT_TRUE(labels.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = labels.readAll().split('\n');
    // The space after the digit matters: without it "1" would also match a class such as 10.
    EXPECT_TRUE(lines[0].startsWith("1 ")) << "person is class 2, so YOLO index 1";
    EXPECT_TRUE(lines[1].startsWith("2 ")) << "bench";
    QFile yaml(dir.filePath("data.yaml"));
    ASSERT_TRUE(yaml.open(QIODevice::ReadOnly));
    // Matching the three names as one string checks their order and indentation along with the
    // numbers.
    EXPECT_TRUE(yaml.readAll().contains("0: car\n  1: person\n  2: bench"));
}

TEST(Exchange, imageSizesAreTheUprightSizesFromTheHeadersAlone)
{
    // Stored 64 wide and 40 high and turned by EXIF; and one whose scans are cut short, which a
    // decode would refuse but a link takes as it is.
    QTemporaryDir dir;
    const QByteArray jpeg = test::encoded(test::noiseImage(64, 40), "JPEG", 90);
    // Orientation 6 is a quarter turn, so the stored 64 by 40 is shown as 40 by 64.
    test::writeFile(dir, "turned.jpg", test::withOrientation(jpeg, 6));
    // Keeps the bytes up to the start-of-scan marker and 40 from there on. The frame header with
    // the size comes before the marker, so the size can still be read while most of the pixel data
    // is gone.
    test::writeFile(dir, "cut.jpg", jpeg.left(jpeg.indexOf("\xFF\xDA") + 40));
    const QByteArray png = test::encoded(test::noiseImage(30, 20), "PNG");
    const QString points = R"("points": [[2, 3], [9, 3], [9, 12]], "shape_type": "polygon")";
    // Builds a label file with null imageData, so the image has to be found through imagePath.
    const auto named = [&](const char* image) {
        return (R"({"imagePath": ")" + QString(image) + R"(", "imageData": null, "shapes": [{"label": "a", )" + points
            + "}]}")
            .toUtf8();
    };
    // The embedded case names a none.png that is not written, so its size has to come from the
    // base64 data.
    const QStringList files {
        test::writeFile(dir, "turned.json", named("turned.jpg")),
        test::writeFile(dir, "cut.json", named("cut.jpg")),
        test::writeFile(dir, "embedded.json",
            (R"({"imagePath": "none.png", "shapes": [{"label": "a", )" + points + R"(}], "imageData": ")"
                + png.toBase64() + "\"}")
                .toUtf8()),
    };

    const ExchangeReport report = export_coco(files, dir.filePath("out"));
    ASSERT_TRUE(report.failures().empty()) << report.text().toStdString();
    QFile written(dir.filePath("out/annotations.json"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const Json coco = Json::parse(written.readAll().toStdString());
    // Keyed by stem, because the exporter chooses the file name and this test does not fix the
    // suffix.
    std::map<std::string, std::pair<int, int>> sizes;
    std::map<std::string, QString> written_as;
    for (const Json& image : coco["images"]) {
        const QString name = QString::fromStdString(image["file_name"].get<std::string>());
        sizes[QFileInfo(name).completeBaseName().toStdString()]
            = {image["width"].get<int>(), image["height"].get<int>()};
        written_as[QFileInfo(name).completeBaseName().toStdString()] = dir.filePath("out/images/" + name);
    }
    // Width before height. Within this test the name hides the function expected().
    const std::map<std::string, std::pair<int, int>> expected {
        {"turned", {40, 64}}, {"cut", {64, 40}}, {"embedded", {30, 20}}};
    EXPECT_EQ(sizes, expected);
    // The turned photo is written upright; the one upright already goes over byte for byte.
    EXPECT_EQ(QImage(written_as["turned"]).size(), QSize(40, 64));
    QFile cut(written_as["cut"]);
    ASSERT_TRUE(cut.open(QIODevice::ReadOnly));
    EXPECT_EQ(cut.readAll(), jpeg.left(jpeg.indexOf("\xFF\xDA") + 40));
}

TEST(Exchange, brokenAndCollidingFilesFailAloneAndTheRestIsWritten)
{
    QTemporaryDir dir;
    QFile broken(dir.filePath("broken.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{\"shapes\": [");
    // Closing flushes the cut-off JSON to disk before the export reads it.
    broken.close();
    QDir(dir.path()).mkpath("other");
    // The same stem from another folder: both files would claim the output name park, so one of
    // the two has to fail.
    QFile::copy(FIXTURES + "/park.json", dir.filePath("other/park.json"));
    QFile::copy(FIXTURES + "/park.png", dir.filePath("other/park.png"));

    const ExchangeReport report = export_coco({dir.filePath("broken.json"), dir.filePath("other/park.json"),
                                                  FIXTURES + "/street.json", FIXTURES + "/park.json"},
        dir.filePath("out"));
    // Failures outrank drops: the lane and sign in street.json are dropped as well, which alone
    // would give 3.
    EXPECT_EQ(exit_status(report), 1);
    ASSERT_EQ(report.failures().size(), 2u) << report.text().toStdString();
    EXPECT_EQ(report.files_written(), 2);
    EXPECT_TRUE(report.text().contains("(same name)")) << report.text().toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("out/annotations.json")));
}

// ---- Scale: jobs and shards ----

/// `count` label files of random polygons, rectangles, circles and lines, with their images.
QStringList make_files(const QString& dir, int count)
{
    // The seed is fixed and the draws for a file do not depend on count, so a longer run starts
    // with the same files as a shorter one.
    std::mt19937 random(20);
    std::uniform_real_distribution<double> coord(0, 60);
    const QStringList labels {"cat", "dog", "bird", "fish"};
    QStringList files;
    for (int f = 0; f < count; ++f) {
        // Padding to three digits makes name order equal number order for up to 1000 files, which
        // the sorted comparisons of the split test rely on.
        const QString stem = QStringLiteral("img%1").arg(f, 3, 10, QLatin1Char('0'));
        QImage image(64, 64, QImage::Format_RGB888);
        image.fill(QColor(f * 10 % 255, 90, 40));
        image.save(dir + "/" + stem + ".png");
        Json shapes = Json::array();
        for (int s = 0; s < 12; ++s) {
            static const char* types[] = {"polygon", "rectangle", "circle", "line", "polygon"};
            const std::string type = types[s % 5];
            const int n = type == "polygon" ? 5 : 2;
            Json points = Json::array();
            for (int k = 0; k < n; ++k)
                points.push_back({coord(random), coord(random)});
            // Shapes 3, 7 and 11 get group 1. Their indices differ by four and there are four
            // labels, so they share a label and form a real group of a line, a circle and a
            // rectangle.
            Json group = s % 4 == 3 ? Json(1) : Json(nullptr);
            shapes.push_back({{"label", labels[(f + s) % 4].toStdString()}, {"points", points}, {"group_id", group},
                {"shape_type", type}, {"flags", Json::object()}});
        }
        LabelFile().save(dir + "/" + stem + ".json", shapes, stem + ".png", 64, 64);
        files.append(dir + "/" + stem + ".json");
    }
    return files;
}

// Maps relative paths to contents, so exports under different roots can be compared with ==. The
// map sorts its keys, so the order of the walk does not matter.
std::map<QString, QByteArray> tree_of(const QString& root)
{
    std::map<QString, QByteArray> files;
    QDirIterator walk(root, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        QFile file(walk.next());
        file.open(QIODevice::ReadOnly);
        // data.yaml names the folder it is in; the rest of it must agree.
        QByteArray bytes = file.readAll();
        if (file.fileName().endsWith("data.yaml"))
            bytes.replace(QFile::encodeName(root).toStdString().c_str(), "ROOT");
        files[QDir(root).relativeFilePath(file.fileName())] = bytes;
    }
    return files;
}

// The input files are made once and shared by the tests of this suite. Tests may read them but
// must write to their own folder, or they would change the input of the others.
class ExchangeScale : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        QDir(dir->path()).mkpath("in");
        // 23 divides by neither 3 nor 4, so the shard tests get shards of uneven size.
        files = new QStringList(make_files(dir->filePath("in"), 23));
    }
    static void TearDownTestSuite()
    {
        // Deleting the temporary folder object also removes the files on disk.
        delete files;
        delete dir;
    }
    static QTemporaryDir* dir;
    static QStringList* files;
};
QTemporaryDir* ExchangeScale::dir = nullptr;
QStringList* ExchangeScale::files = nullptr;

TEST_F(ExchangeScale, fourJobsWriteExactlyWhatOneJobWrites)
{
    for (Format format : {Format::Coco, Format::Voc, Format::YoloDetect, Format::YoloSegment}) {
        QTemporaryDir out;
        ExchangeOptions options;
        options.jobs = 1;
        run_export(format, *files, out.filePath("one"), options);
        options.jobs = 4;
        run_export(format, *files, out.filePath("four"), options);
        const auto one = tree_of(out.filePath("one"));
        // Guards against two empty or half-written exports passing as equal: more must be there
        // than one output per input file.
        EXPECT_GT(one.size(), 23u);
        EXPECT_TRUE(one == tree_of(out.filePath("four"))) << "format " << static_cast<int>(format);
    }
}

TEST_F(ExchangeScale, mergedCocoShardsEqualTheWholeExport)
{
    QTemporaryDir out;
    ExchangeOptions options;
    options.jobs = 2;
    export_coco(*files, out.filePath("whole"), options);
    QStringList shards;
    for (int k = 1; k <= 3; ++k) {
        // Shards count from 1. They share one folder because their annotation files and reports
        // carry the index and count in their names.
        options.shard_index = k;
        options.shard_count = 3;
        const ExchangeReport report = export_coco(*files, out.filePath("shards"), options);
        // 23 files in three shards are cut after 7, 15 and 23, which gives 7, 8 and 8.
        EXPECT_EQ(report.files_written(), k == 1 ? 7 : 8);
        shards.append(out.filePath(QStringLiteral("shards/annotations-%1-of-3.json").arg(k)));
    }
    merge_coco(shards, out.filePath("merged.json"));
    QFile whole(out.filePath("whole/annotations.json")), merged(out.filePath("merged.json"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly) && merged.open(QIODevice::ReadOnly));
    // Compared byte for byte, so the merged IDs and their order must match those of an unsharded
    // run.
    EXPECT_EQ(merged.readAll(), whole.readAll());
}

TEST_F(ExchangeScale, yoloShardsTogetherWriteTheWholeExport)
{
    QTemporaryDir out;
    ExchangeOptions options;
    // Shards work independently of one another, so the class numbers have to be fixed beforehand.
    options.labels = LabelNameToValue {{"_background_", 0}, {"cat", 1}, {"dog", 2}, {"bird", 3}, {"fish", 4}};
    export_yolo(*files, out.filePath("whole"), options);
    for (int k = 1; k <= 4; ++k) {
        options.shard_index = k;
        options.shard_count = 4;
        export_yolo(*files, out.filePath("shards"), options);
    }
    auto whole = tree_of(out.filePath("whole"));
    auto shards = tree_of(out.filePath("shards"));
    // The reports are taken out because they differ by design: one for the whole export against
    // one for each shard.
    whole.erase("export-report.txt");
    for (int k = 1; k <= 4; ++k)
        shards.erase(QStringLiteral("export-report-%1-of-4.txt").arg(k));
    EXPECT_TRUE(whole == shards);

    // The options still say shard 4 of 4 from the loop, so taking away the labels is the one
    // change that leads to the exception.
    options.labels.reset();
    EXPECT_THROW(export_yolo(*files, out.filePath("bad"), options), std::invalid_argument)
        << "classes numbered by first appearance would differ between shards";
}

// Skipping empty parts removes the one after the final newline, which would otherwise count as a
// line.
QStringList lines_of(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

TEST_F(ExchangeScale, aValFractionSplitsEveryFormatAlikeAndAddingFilesMovesNoneOfTheOthers)
{
    QTemporaryDir out;
    ExchangeOptions options;
    options.val_fraction = 0.3;
    options.labels = LabelNameToValue {{"_background_", 0}, {"cat", 1}, {"dog", 2}, {"bird", 3}, {"fish", 4}};
    export_coco(*files, out.filePath("coco"), options);
    export_voc(*files, out.filePath("voc"), options);
    export_yolo(*files, out.filePath("yolo"), options);

    QStringList val, train;
    // The split is computed from the stem and the fraction alone, without the other files. That is
    // why adding files cannot move one.
    for (const QString& file : *files)
        (split_of(stem_of(file), 0.3) == "val" ? val : train).append(stem_of(file));
    // With one side empty, the comparisons below would prove little about the split.
    ASSERT_FALSE(val.isEmpty());
    ASSERT_FALSE(train.isEmpty());
    for (const auto& [split, stems] : {std::make_pair(QString("train"), train), std::make_pair(QString("val"), val)}) {
        QFile coco(out.filePath("coco/annotations-" + split + ".json"));
        ASSERT_TRUE(coco.open(QIODevice::ReadOnly)) << split.toStdString();
        QStringList names;
        const Json parsed = Json::parse(coco.readAll().toStdString());
        for (const Json& image : parsed["images"])
            names.append(QFileInfo(QString::fromStdString(image["file_name"].get<std::string>())).completeBaseName());
        EXPECT_EQ(names, stems) << split.toStdString();
        EXPECT_EQ(lines_of(out.filePath("voc/ImageSets/Main/" + split + ".txt")), stems);
        EXPECT_EQ(lines_of(out.filePath("voc/ImageSets/Segmentation/" + split + ".txt")), stems);
        QStringList labels = QDir(out.filePath("yolo/labels/" + split)).entryList(QDir::Files, QDir::Name);
        // Takes off ".txt" to leave the stem. The listing is sorted by name, so it can be compared
        // with the stems in file order.
        for (QString& name : labels)
            name.chop(4);
        EXPECT_EQ(labels, stems) << split.toStdString();
        EXPECT_EQ(QDir(out.filePath("yolo/images/" + split)).entryList(QDir::Files).size(), stems.size());
    }
    const QStringList yaml = lines_of(out.filePath("yolo/data.yaml"));
    EXPECT_TRUE(yaml.contains("path: " + QDir(out.filePath("yolo")).absolutePath())) << yaml.join("\n").toStdString();
    EXPECT_TRUE(yaml.contains("train: images/train"));
    EXPECT_TRUE(yaml.contains("val: images/val"));

    // More files: each of the first keeps its split.
    QTemporaryDir more;
    QDir(more.path()).mkpath("in");
    // The 40 files include the 23 names used above, img000 to img022, and the new ones sort after
    // them.
    export_yolo(make_files(more.filePath("in"), 40), more.filePath("yolo"), options);
    QStringList kept = QDir(more.filePath("yolo/labels/val")).entryList(QDir::Files, QDir::Name);
    for (QString& name : kept)
        name.chop(4);
    // As the new names sort last, the earlier val files must still be the first entries, in the
    // same order.
    EXPECT_EQ(kept.mid(0, val.size()), val);
    EXPECT_EQ(split_of("anything", 0), "train");
}

TEST(Exchange, shardsSliceTheSortedFilesWithoutGapsOrOverlap)
{
    // The input is out of order and holds a.json twice. Duplicates have to go before slicing, or
    // one file could land in two shards.
    const QStringList files = sorted_label_files({"c.json", "a.json", "b.json", "a.json", "e.json", "d.json"});
    EXPECT_EQ(files, (QStringList {"a.json", "b.json", "c.json", "d.json", "e.json"}));
    QStringList joined;
    for (int k = 1; k <= 3; ++k)
        joined += shard_of(files, k, 3);
    EXPECT_EQ(joined, files);
    // With more shards than files some are empty, which is allowed; an index outside 1 to the
    // count throws.
    EXPECT_TRUE(shard_of(files, 7, 7).size() <= 1);
    EXPECT_THROW(shard_of(files, 0, 3), std::invalid_argument);
    EXPECT_THROW(shard_of(files, 4, 3), std::invalid_argument);
}

TEST(Exchange, mergeRenumbersImagesAnnotationsAndCategoriesByName)
{
    QTemporaryDir dir;
    // Returns the full path. The file closes when the lambda ends, so the text is on disk before
    // the merge reads it.
    const auto write = [&](const char* name, const char* text) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return file.fileName();
    };
    // The two files clash on purpose: both use image ID 7 and annotation ID 3, while dog is
    // category 5 in one and 2 in the other. A merge that kept the IDs would attach annotations to
    // the wrong image or class.
    const QString a = write("a.json", R"({"images":[{"id":7,"file_name":"x.png"}],
        "annotations":[{"id":3,"image_id":7,"category_id":5}],"categories":[{"id":5,"name":"dog"}]})");
    const QString b = write("b.json", R"({"images":[{"id":7,"file_name":"y.png"}],
        "annotations":[{"id":3,"image_id":7,"category_id":1},{"id":4,"image_id":7,"category_id":2}],
        "categories":[{"id":1,"name":"cat"},{"id":2,"name":"dog"}]})");
    merge_coco({a, b}, dir.filePath("all.json"));
    QFile all(dir.filePath("all.json"));
    ASSERT_TRUE(all.open(QIODevice::ReadOnly));
    const Json merged = Json::parse(all.readAll().toStdString());
    EXPECT_EQ(merged["images"][1]["id"], 2);
    // The first file gives one annotation, so the second file's two become 2 and 3, and both must
    // point to image 2.
    EXPECT_EQ(merged["annotations"][2]["id"], 3);
    EXPECT_EQ(merged["annotations"][2]["image_id"], 2);
    EXPECT_EQ(merged["annotations"][2]["category_id"], 1) << "dog keeps the id it got first";
    EXPECT_EQ(merged["annotations"][1]["category_id"], 2) << "cat is new";
    EXPECT_EQ(merged["categories"].size(), 2u);

    // Lacks annotations and categories. The good file comes first in the merge, so the check below
    // shows that a failure on a later input leaves no partial output.
    const QString bad = write("bad.json", R"({"images":[]})");
    EXPECT_THROW(merge_coco({a, bad}, dir.filePath("x.json")), std::runtime_error);
    EXPECT_FALSE(QFile::exists(dir.filePath("x.json")));
}

} // namespace
