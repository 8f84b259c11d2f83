#include "dataset/dataset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>

using namespace markora;

namespace {

/// Number of true pixels.
int count(const cv::Mat& mask)
{
    return cv::countNonZero(mask);
}

Json shape(const std::string& label, const Json& points, const Json& group = nullptr,
           const std::string& type = "rectangle")
{
    return Json{{"label", label}, {"points", points}, {"group_id", group}, {"shape_type", type}};
}

/// A small rectangle at column block `i`, so that shapes of a table never overlap.
Json block(int i)
{
    return Json::array({Json::array({i * 4, 0}), Json::array({i * 4 + 2, 2})});
}

} // namespace

// ---- shape_to_mask ----

struct DiscCase
{
    std::string type;
    QVector<QPointF> points;
    int point_size;
    double radius;
};

class DiscTest : public ::testing::TestWithParam<DiscCase>
{
};

TEST_P(DiscTest, holdsExactlyThePixelsWithinTheRadius)
{
    const DiscCase& c = GetParam();
    const cv::Mat mask = shape_to_mask({21, 23, 3}, c.points, QString::fromStdString(c.type), 10, c.point_size);
    ASSERT_EQ(mask.rows, 21);
    ASSERT_EQ(mask.cols, 23);
    ASSERT_EQ(mask.type(), CV_8UC1);
    const QPointF centre = c.points[0];
    for (int y = 0; y < mask.rows; ++y) {
        for (int x = 0; x < mask.cols; ++x) {
            const double d2 = (x - centre.x()) * (x - centre.x()) + (y - centre.y()) * (y - centre.y());
            ASSERT_EQ(mask.at<uchar>(y, x), d2 <= c.radius * c.radius ? 1 : 0) << "pixel " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Radii, DiscTest,
    ::testing::Values(DiscCase{"point", {{10, 10}}, 5, 5}, DiscCase{"point", {{10, 10}}, 2, 2},
                      DiscCase{"point", {{10, 10}}, 0, 0}, DiscCase{"circle", {{10, 10}, {13, 14}}, 5, 5},
                      DiscCase{"circle", {{11, 9}, {11, 16}}, 5, 7}, DiscCase{"circle", {{10.5, 10}, {10.5, 13}}, 5, 3},
                      // A disc reaching over the border is cut at the image edge.
                      DiscCase{"circle", {{1, 2}, {1, 8}}, 5, 6}, DiscCase{"point", {{22, 0}}, 5, 5}));

TEST(ShapeToMask, rectangleIncludesBothCornersWhicheverComesFirst)
{
    const cv::Mat forward = shape_to_mask({20, 20}, {{3, 4}, {9, 7}}, "rectangle");
    const cv::Mat backward = shape_to_mask({20, 20}, {{9, 7}, {3, 4}}, "rectangle");
    EXPECT_EQ(count(forward), 7 * 4);
    EXPECT_EQ(cv::countNonZero(forward != backward), 0);
    EXPECT_EQ(forward.at<uchar>(4, 3), 1);
    EXPECT_EQ(forward.at<uchar>(7, 9), 1);
    EXPECT_EQ(forward.at<uchar>(8, 9), 0);
}

TEST(ShapeToMask, polygonFillsInsideAndOutline)
{
    // A square through pixel centres: its outline pixels belong to it.
    const cv::Mat square = shape_to_mask({10, 10}, {{2, 2}, {6, 2}, {6, 6}, {2, 6}});
    EXPECT_EQ(count(square), 25);
    EXPECT_EQ(count(square(cv::Rect(2, 2, 5, 5))), 25);

    // Unknown and empty type names are polygons too.
    const cv::Mat unknown = shape_to_mask({10, 10}, {{2, 2}, {6, 2}, {6, 6}, {2, 6}}, "ellipse");
    EXPECT_EQ(cv::countNonZero(square != unknown), 0);

    // A thin sliver still shows its outline.
    const cv::Mat sliver = shape_to_mask({10, 10}, {{1, 5}, {8, 5}, {1, 5.2}});
    EXPECT_GE(count(sliver), 8);
}

TEST(ShapeToMask, lineIsTenPixelsWideAndStripsTakeAnyPointCount)
{
    const cv::Mat line = shape_to_mask({30, 40}, {{5, 15}, {35, 15}}, "line");
    const int column = count(line.col(20));
    EXPECT_GE(column, 10);
    EXPECT_LE(column, 11);
    EXPECT_EQ(line.at<uchar>(15, 20), 1);
    EXPECT_EQ(line.at<uchar>(15 + 7, 20), 0);

    const cv::Mat thin = shape_to_mask({30, 40}, {{5, 15}, {35, 15}}, "line", 1);
    EXPECT_EQ(count(thin.col(20)), 1);

    const cv::Mat strip = shape_to_mask({30, 40}, {{2, 2}, {20, 2}, {20, 25}, {35, 25}}, "linestrip");
    EXPECT_EQ(strip.at<uchar>(2, 10), 1);
    EXPECT_EQ(strip.at<uchar>(12, 20), 1);
    EXPECT_EQ(strip.at<uchar>(25, 30), 1);
    EXPECT_EQ(strip.at<uchar>(25, 5), 0);

    for (const QVector<QPointF>& points : {QVector<QPointF>{}, QVector<QPointF>{{3, 3}}})
        EXPECT_NO_THROW(shape_to_mask({30, 40}, points, "linestrip"));
}

TEST(ShapeToMask, shapesOutsideTheImageAreCutAndWildCoordinatesAreHarmless)
{
    const double inf = std::numeric_limits<double>::infinity();
    const cv::Mat half = shape_to_mask({10, 10}, {{-5, -5}, {4, -5}, {4, 4}, {-5, 4}});
    EXPECT_EQ(count(half), 25);
    EXPECT_EQ(count(shape_to_mask({10, 10}, {{20, 20}, {30, 20}, {30, 30}})), 0);
    EXPECT_EQ(count(shape_to_mask({10, 10}, {{-1e12, -1e12}, {1e12, -1e12}, {1e12, 1e12}, {-1e12, 1e12}})), 100);
    EXPECT_EQ(count(shape_to_mask({10, 10}, {{-inf, 3}, {inf, 3}}, "rectangle")), 10);
    EXPECT_NO_THROW(shape_to_mask({10, 10}, {{0, 0}, {inf, inf}}, "circle"));
    EXPECT_NO_THROW(shape_to_mask({10, 10}, {{inf, 0}, {0, 0}}, "circle"));
    EXPECT_NO_THROW(shape_to_mask({10, 10}, {{-inf, inf}, {inf, -inf}, {inf, inf}}));
    EXPECT_NO_THROW(shape_to_mask({10, 10}, {{0, 0}, {1e300, 5}}, "line"));
    EXPECT_EQ(count(shape_to_mask({0, 0}, {{0, 0}}, "point")), 0);
    EXPECT_THROW(shape_to_mask({10, 10}, {{std::nan(""), 1}}, "point"), std::invalid_argument);
    EXPECT_THROW(shape_to_mask({10}, {{1, 1}}, "point"), std::invalid_argument);
}

struct CountCase
{
    std::string type;
    int points;
    std::string message;
};

class PointCountTest : public ::testing::TestWithParam<CountCase>
{
};

TEST_P(PointCountTest, failsTheCheckWithTheTypesMessage)
{
    const CountCase& c = GetParam();
    QVector<QPointF> points;
    for (int i = 0; i < c.points; ++i)
        points.append(QPointF(i, i));
    try {
        shape_to_mask({10, 10}, points, QString::fromStdString(c.type));
        FAIL() << "no failure";
    } catch (const CheckFailed& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PointCountTest,
    ::testing::Values(CountCase{"circle", 1, "Shape of shape_type=circle must have 2 points"},
                      CountCase{"circle", 3, "Shape of shape_type=circle must have 2 points"},
                      CountCase{"rectangle", 1, "Shape of shape_type=rectangle must have 2 points"},
                      CountCase{"line", 3, "Shape of shape_type=line must have 2 points"},
                      CountCase{"point", 0, "Shape of shape_type=point must have 1 points"},
                      CountCase{"point", 2, "Shape of shape_type=point must have 1 points"},
                      CountCase{"polygon", 2, "Polygon must have points more than 2"},
                      CountCase{"", 0, "Polygon must have points more than 2"},
                      CountCase{"hexagon", 2, "Polygon must have points more than 2"}));

TEST(PolygonsToMask, warnsAndDrawsLikeShapeToMask)
{
    ::testing::internal::CaptureStderr();
    const cv::Mat mask = polygons_to_mask({10, 10}, {{5, 5}}, "point");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("The 'polygons_to_mask' function is deprecated, use 'shape_to_mask' instead."),
              std::string::npos);
    EXPECT_EQ(cv::countNonZero(mask != shape_to_mask({10, 10}, {{5, 5}}, "point")), 0);
}

// ---- shapes_to_label ----

TEST(ShapesToLabel, numbersInstancesByFirstAppearanceOfLabelAndGroup)
{
    // (label, group) per block and the instance each must get.
    const std::vector<std::tuple<std::string, Json, int>> table{
        {"cat", nullptr, 1}, {"cat", nullptr, 2}, {"cat", 1, 3}, {"dog", 1, 4},
        {"cat", 1, 3},       {"dog", "a", 5},     {"dog", 1, 4}, {"cat", 2, 6},
    };
    Json shapes = Json::array();
    for (std::size_t i = 0; i < table.size(); ++i)
        shapes.push_back(shape(std::get<0>(table[i]), block(static_cast<int>(i)), std::get<1>(table[i])));
    // group_id absent altogether counts as none.
    Json lone = shape("cat", block(static_cast<int>(table.size())));
    lone.erase("group_id");
    shapes.push_back(lone);

    const auto [cls, ins] = shapes_to_label({4, 40}, shapes, {{"_background_", 0}, {"cat", 1}, {"dog", 7}});
    ASSERT_EQ(cls.type(), CV_32SC1);
    ASSERT_EQ(ins.type(), CV_32SC1);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const int x = static_cast<int>(i) * 4 + 1;
        EXPECT_EQ(ins.at<int>(1, x), std::get<2>(table[i])) << "shape " << i;
        EXPECT_EQ(cls.at<int>(1, x), std::get<0>(table[i]) == "cat" ? 1 : 7) << "shape " << i;
    }
    EXPECT_EQ(ins.at<int>(1, 33), 7);
    EXPECT_EQ(cls.at<int>(3, 1), 0);
    EXPECT_EQ(ins.at<int>(3, 1), 0);
}

TEST(ShapesToLabel, laterShapesWinWhereShapesOverlap)
{
    QVector<ShapeRecord> shapes(2);
    shapes[0].label = "cat";
    shapes[0].shape_type = "rectangle";
    shapes[0].points = {{0, 0}, {5, 5}};
    shapes[1].label = "dog";
    shapes[1].shape_type = "rectangle";
    shapes[1].points = {{3, 3}, {8, 8}};
    shapes[1].group_id = 4;

    const auto [cls, ins] = shapes_to_label({10, 10}, shapes, {{"cat", 1}, {"dog", 2}});
    EXPECT_EQ(cls.at<int>(1, 1), 1);
    EXPECT_EQ(ins.at<int>(1, 1), 1);
    EXPECT_EQ(cls.at<int>(4, 4), 2);
    EXPECT_EQ(ins.at<int>(4, 4), 2);
    EXPECT_EQ(cls.at<int>(9, 9), 0);

    std::swap(shapes[0], shapes[1]);
    const auto swapped = shapes_to_label({10, 10}, shapes, {{"cat", 1}, {"dog", 2}});
    EXPECT_EQ(swapped.first.at<int>(4, 4), 1);
    EXPECT_EQ(swapped.second.at<int>(4, 4), 2);
}

TEST(ShapesToLabel, refusesMissingLabelsMalformedShapesAndBadPointCounts)
{
    const Json good = shape("cat", block(0));
    EXPECT_THROW(shapes_to_label({4, 4}, Json::array({good}), {{"dog", 1}}), std::out_of_range);

    const LabelNameToValue cats{{"cat", 1}};
    Json no_label = good;
    no_label.erase("label");
    Json number_label = good;
    number_label["label"] = 3;
    Json no_points = good;
    no_points.erase("points");
    Json odd_point = good;
    odd_point["points"][0] = Json::array({1});
    Json text_point = good;
    text_point["points"][1] = Json::array({"1", 2});
    for (const Json& shapes : {Json::object(), Json::array({1}), Json::array({no_label}), Json::array({number_label}),
                               Json::array({no_points}), Json::array({odd_point}), Json::array({text_point})})
        EXPECT_THROW(shapes_to_label({4, 4}, shapes, cats), std::invalid_argument) << shapes.dump();

    Json triangle_of_two = good;
    triangle_of_two["shape_type"] = "polygon";
    try {
        shapes_to_label({4, 4}, Json::array({good, triangle_of_two}), cats);
        FAIL() << "no failure";
    } catch (const CheckFailed& e) {
        EXPECT_STREQ(e.what(), "Polygon must have points more than 2");
    }
}

TEST(MarkoraShapesToLabel, numbersLabelsByFirstAppearanceAfterTheBackground)
{
    const Json shapes = Json::array({shape("cat", block(0)), shape("dog", block(1)), shape("cat", block(2))});
    ::testing::internal::CaptureStderr();
    const auto [cls, map] = markora_shapes_to_label({4, 12, 3}, shapes);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("markora_shapes_to_label is deprecated, so please use shapes_to_label."), std::string::npos);
    EXPECT_EQ(map, (LabelNameToValue{{"_background_", 0}, {"cat", 1}, {"dog", 2}}));
    EXPECT_EQ(cls.at<int>(1, 1), 1);
    EXPECT_EQ(cls.at<int>(1, 5), 2);
    EXPECT_EQ(cls.at<int>(1, 9), 1);
    EXPECT_EQ(cls.at<int>(3, 3), 0);
}

// ---- masks_to_bboxes ----

TEST(MasksToBboxes, givesRowsAndColumnsWithExclusiveEnds)
{
    cv::Mat first = cv::Mat::zeros(10, 12, CV_8UC1);
    first.at<uchar>(3, 7) = 1;
    const cv::Mat second = shape_to_mask({10, 12}, {{2, 1}, {9, 5}}, "rectangle");
    const cv::Mat boxes = masks_to_bboxes(stack_masks({first, second}));
    ASSERT_EQ(boxes.type(), CV_32FC1);
    ASSERT_EQ(boxes.rows, 2);
    ASSERT_EQ(boxes.cols, 4);
    const std::vector<float> expected{3, 7, 4, 8, 1, 2, 6, 10};
    EXPECT_EQ(std::vector<float>(boxes.begin<float>(), boxes.end<float>()), expected);

    const int none[] = {0, 10, 12};
    const cv::Mat empty = masks_to_bboxes(cv::Mat(3, none, CV_8UC1));
    EXPECT_EQ(empty.rows, 0);
}

TEST(MasksToBboxes, refusesWrongDimensionsElementTypesAndEmptyMasks)
{
    const int sizes[] = {1, 4, 4};
    cv::Mat bytes(3, sizes, CV_8UC1, cv::Scalar(0));
    bytes.at<uchar>(0, 1, 1) = 255;
    const std::vector<std::pair<cv::Mat, std::string>> table{
        {cv::Mat::ones(4, 4, CV_8UC1), "masks.ndim must be 3, but it is 2"},
        {cv::Mat(), "masks.ndim must be 3, but it is 0"},
        {cv::Mat(4, 4, CV_8UC(4), cv::Scalar::all(1)).reshape(4, std::vector<int>{1, 4, 4}),
         "masks.ndim must be 3, but it is 4"},
        {bytes, "masks.dtype must be bool type, but it is uint8"},
        {cv::Mat(3, sizes, CV_32SC1, cv::Scalar(1)), "masks.dtype must be bool type, but it is int32"},
        {cv::Mat(3, sizes, CV_32FC1, cv::Scalar(1)), "masks.dtype must be bool type, but it is float32"},
        {cv::Mat(3, sizes, CV_8UC1, cv::Scalar(0)), "mask 0 has no true pixel, so it has no box"},
    };
    for (const auto& [masks, message] : table) {
        try {
            masks_to_bboxes(masks);
            ADD_FAILURE() << "no failure for " << message;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}
