// Assisted outlines on synthetic images whose object masks are known exactly.
#include "core/assisted_outline.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <map>
#include <string>

using namespace markora::assist;

namespace {

struct Scene
{
    std::string name;
    cv::Mat image; ///< BGR
    cv::Mat object; ///< 255 on the object
    std::vector<cv::Point> border; ///< points on the object's edge, in order, for the live wire
    cv::Point inside; ///< a pixel of the object
};

// Ten vertices, 36 degrees apart, alternate between the outer and the inner radius. The first
// points straight up because y grows downwards: around (160, 150) with radii 110 and 50 the list
// starts (160, 40), (189, 110).
std::vector<cv::Point> starPoints(cv::Point2d c, double outer, double inner)
{
    std::vector<cv::Point> pts;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? outer : inner;
        const double a = -CV_PI / 2 + i * CV_PI / 5;
        pts.emplace_back(cvRound(c.x + r * std::cos(a)), cvRound(c.y + r * std::sin(a)));
    }
    return pts;
}

Scene makeScene(const std::string& name)
{
    Scene s;
    s.name = name;
    s.image = cv::Mat(300, 320, CV_8UC3, cv::Scalar(60, 70, 80));
    s.object = cv::Mat::zeros(s.image.size(), CV_8UC1);
    const cv::Scalar colour(40, 140, 220);
    if (name == "disc") {
        const cv::Point c(170, 140);
        const int r = 70;
        cv::circle(s.object, c, r, 255, cv::FILLED);
        for (int i = 0; i < 8; ++i) {
            const double a = i * CV_PI / 4;
            s.border.emplace_back(cvRound(c.x + r * std::cos(a)), cvRound(c.y + r * std::sin(a)));
        }
        s.inside = c;
    } else if (name == "rotated rectangle") {
        const cv::RotatedRect rect(cv::Point2f(160, 150), cv::Size2f(170, 90), 30);
        cv::Point2f corners[4];
        rect.points(corners);
        std::vector<cv::Point> poly;
        for (const cv::Point2f& p : corners)
            poly.emplace_back(cvRound(p.x), cvRound(p.y));
        cv::fillPoly(s.object, std::vector<std::vector<cv::Point>> {poly}, 255);
        // Corners and edge midpoints keep each live-wire leg along one straight edge.
        for (size_t i = 0; i < poly.size(); ++i) {
            s.border.push_back(poly[i]);
            s.border.push_back((poly[i] + poly[(i + 1) % poly.size()]) / 2);
        }
        s.inside = cv::Point(160, 150);
    } else {
        // A star on a noisy texture: the wand and the live wire must not follow the texture.
        cv::RNG rng(7);
        cv::Mat noise(s.image.size(), CV_8UC3);
        rng.fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(20), cv::Scalar::all(110));
        cv::GaussianBlur(noise, s.image, cv::Size(3, 3), 0);
        const std::vector<cv::Point> star = starPoints({160, 150}, 110, 50);
        cv::fillPoly(s.object, std::vector<std::vector<cv::Point>> {star}, 255);
        s.border = star;
        s.inside = cv::Point(160, 150);
    }
    s.image.setTo(colour, s.object);
    return s;
}

double iou(const Outline& outline, const cv::Mat& object)
{
    cv::Mat drawn = cv::Mat::zeros(object.size(), CV_8UC1);
    if (outline.size() >= 3)
        cv::fillPoly(drawn, std::vector<std::vector<cv::Point>> {outline}, 255);
    const double inter = cv::countNonZero(drawn & object);
    const double uni = cv::countNonZero(drawn | object);
    return uni > 0 ? inter / uni : 0.0;
}

const std::vector<std::string> SCENES = {"disc", "rotated rectangle", "star"};

} // namespace

TEST(AssistedOutline, EachToolOutlinesEachObject)
{
    const std::vector<std::pair<std::string, std::function<Outline(const Scene&)>>> tools = {
        {"wand", [](const Scene& s) { return wandOutline(s.image, s.inside, 20); }},
        {"grabcut",
            [](const Scene& s) {
                cv::Rect box = cv::boundingRect(s.object);
                return grabCutOutline(s.image, cv::Rect(box.x - 8, box.y - 8, box.width + 16, box.height + 16));
            }},
        {"grabcut shrunk",
            [](const Scene& s) {
                // The work image is smaller than the box: the result must map back exactly.
                cv::Rect box = cv::boundingRect(s.object);
                box = cv::Rect(box.x - 12, box.y - 12, box.width + 24, box.height + 24);
                return grabCutOutline(s.image, box, {}, DEFAULT_EPSILON, 120);
            }},
        {"live wire",
            [](const Scene& s) {
                LiveWire wire;
                std::vector<cv::Point> path;
                for (size_t i = 0; i < s.border.size(); ++i) {
                    EXPECT_TRUE(wire.prepare(s.image, s.border[i]));
                    std::vector<cv::Point> leg = wire.path(s.border[(i + 1) % s.border.size()]);
                    EXPECT_EQ(leg.front(), s.border[i]);
                    EXPECT_EQ(leg.back(), s.border[(i + 1) % s.border.size()]);
                    path.insert(path.end(), leg.begin() + 1, leg.end());
                }
                return simplifyLiveWire(path);
            }},
    };
    for (const std::string& name : SCENES) {
        const Scene scene = makeScene(name);
        for (const auto& [tool, run] : tools) {
            SCOPED_TRACE(tool + " on " + name);
            const Outline outline = run(scene);
            EXPECT_GE(outline.size(), 3u);
            EXPECT_GE(iou(outline, scene.object), 0.95);
            // Simplification keeps far fewer vertices than the traced border has pixels.
            EXPECT_LT(outline.size(), 120u);
        }
    }
}

// The seed (100, 50) lies 50 pixels above the centre, in the grey band between the hole's radius
// of 20 and the disc's of 60.
TEST(AssistedOutline, WandIgnoresHolesAndRespectsTolerance)
{
    cv::Mat image(200, 200, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::circle(image, {100, 100}, 60, cv::Scalar(100, 100, 100), cv::FILLED);
    cv::circle(image, {100, 100}, 20, cv::Scalar(250, 250, 250), cv::FILLED); // a hole
    cv::Mat disc = cv::Mat::zeros(image.size(), CV_8UC1);
    cv::circle(disc, {100, 100}, 60, 255, cv::FILLED);
    // The truth is the full disc. An outline that cut out the hole would lose a ninth of the area
    // and score about 0.89.
    EXPECT_GE(iou(wandOutline(image, {100, 50}, 10), disc), 0.95);

    // A ring a little brighter joins the disc only when the tolerance reaches it.
    cv::circle(image, {100, 100}, 82, cv::Scalar(130, 130, 130), cv::FILLED);
    // Repainting the disc covers the hole and leaves a ring from radius 60 to 82 that is 30
    // brighter.
    cv::circle(image, {100, 100}, 60, cv::Scalar(100, 100, 100), cv::FILLED);
    cv::Mat wide = cv::Mat::zeros(image.size(), CV_8UC1);
    cv::circle(wide, {100, 100}, 82, 255, cv::FILLED);
    EXPECT_GE(iou(wandOutline(image, {100, 50}, 10), disc), 0.95);
    // 40 spans the step of 30 to the ring but not the 100 to the black background. Disc and wide
    // circle overlap by only about 0.54, so one outline could not pass both checks.
    EXPECT_GE(iou(wandOutline(image, {100, 50}, 40), wide), 0.95);
}

TEST(AssistedOutline, FourChannelImagesGiveTheSameOutlines)
{
    // B, G, R and a byte that means nothing (as a 32-bit image lies in memory): every tool
    // must outline exactly what it outlines on the three channels.
    auto withJunkByte = [](const cv::Mat& bgr) {
        cv::Mat bgra;
        cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
        cv::Mat junk(bgr.size(), CV_8UC1);
        // Values from 0 to 255 make the fourth byte noisy; a tool that counted it as colour would
        // see texture where the three channels are flat.
        cv::randu(junk, 0, 256);
        cv::insertChannel(junk, bgra, 3);
        return bgra;
    };
    for (const std::string& name : SCENES) {
        SCOPED_TRACE(name);
        const Scene scene = makeScene(name);
        const cv::Mat bgra = withJunkByte(scene.image);
        // Compares the vertices themselves, order included, not just the overlap.
        EXPECT_EQ(wandOutline(bgra, scene.inside, 20), wandOutline(scene.image, scene.inside, 20));
        const cv::Rect box = cv::boundingRect(scene.object) + cv::Size(16, 16) - cv::Point(8, 8);
        EXPECT_EQ(grabCutOutline(bgra, box), grabCutOutline(scene.image, box));
        // Separate wires, so neither result can come from the state the other prepared.
        LiveWire four, three;
        ASSERT_TRUE(four.prepare(bgra, scene.border[0]));
        ASSERT_TRUE(three.prepare(scene.image, scene.border[0]));
        EXPECT_EQ(four.path(scene.border[1]), three.path(scene.border[1]));
    }

    // The wand floods a four-channel image in a window around the seed that grows while the
    // region reaches its sides: regions reaching past it on some sides must come out whole.
    const cv::Point seed(750, 650);
    // Each rectangle contains the seed, and those reaching out stop 10 pixels short of the image
    // side, except the last, which has no background at all.
    const std::vector<std::pair<std::string, cv::Rect>> regions = {
        {"inside the first window", {600, 500, 300, 300}},
        {"past it left and right", {10, 600, 1480, 100}},
        {"past it on the right only", {700, 600, 790, 100}},
        {"past it upwards only", {700, 10, 100, 700}},
        {"past it up and down", {700, 10, 100, 1280}},
        {"the whole image", {0, 0, 1500, 1300}},
    };
    for (const auto& [name, rect] : regions) {
        SCOPED_TRACE(name);
        cv::Mat image(1300, 1500, CV_8UC3, cv::Scalar(20, 30, 40));
        image(rect).setTo(cv::Scalar(200, 120, 60));
        cv::Mat object = cv::Mat::zeros(image.size(), CV_8UC1);
        object(rect).setTo(255);
        const Outline outline = wandOutline(withJunkByte(image), seed, 10);
        EXPECT_EQ(outline, wandOutline(image, seed, 10));
        // Equality alone would pass if both outlines were cut off alike, so the result is also
        // held against the true region.
        EXPECT_GE(iou(outline, object), 0.99);
    }
}

// The bright half touches three sides of a single-channel image. Losing one of its 50 columns
// still scores 0.98, losing two gives 0.96 and fails.
TEST(AssistedOutline, RegionsAtTheImageEdgeStayClosed)
{
    cv::Mat image(100, 100, CV_8UC1, cv::Scalar(0));
    image(cv::Rect(0, 0, 50, 100)).setTo(200);
    const Outline outline = wandOutline(image, {10, 10}, 5, 0.5);
    cv::Mat half = image > 100;
    EXPECT_GE(iou(outline, half), 0.97);
    // contains() excludes the right and bottom sides, so a coordinate of 99 passes and 100 fails.
    for (const cv::Point& p : outline)
        EXPECT_TRUE(cv::Rect(0, 0, 100, 100).contains(p)) << p;
}

// The image is 60 wide and 50 high, so x = 60 is the first column outside. Boxes too thin or
// wholly outside must give an empty outline as well.
TEST(AssistedOutline, UnusableInputGivesNoOutline)
{
    const cv::Mat image(50, 60, CV_8UC3, cv::Scalar(10, 20, 30));
    EXPECT_TRUE(wandOutline(image, {-1, 5}, 10).empty());
    EXPECT_TRUE(wandOutline(image, {60, 5}, 10).empty());
    EXPECT_TRUE(wandOutline(cv::Mat(), {0, 0}, 10).empty());
    EXPECT_TRUE(grabCutOutline(image, cv::Rect(10, 10, 2, 30)).empty());
    EXPECT_TRUE(grabCutOutline(image, cv::Rect(100, 100, 40, 40)).empty());
    // One colour everywhere, box over the whole image: no crash, whatever GrabCut makes of it.
    (void)grabCutOutline(image, cv::Rect(-10, -10, 100, 100));
    LiveWire wire;
    // After a refused start the wire has nothing to search, and path must answer with an empty
    // list.
    EXPECT_FALSE(wire.prepare(image, {70, 5}));
    EXPECT_TRUE(wire.path({3, 3}).empty());
}

// The start is the disc's leftmost point and the target lies 200 pixels to the right, far beyond
// the 20 given to prepare.
TEST(AssistedOutline, LiveWireLeavesItsTileStraight)
{
    Scene scene = makeScene("disc");
    LiveWire wire;
    ASSERT_TRUE(wire.prepare(scene.image, {100, 140}, 20));
    const std::vector<cv::Point> path = wire.path({300, 140});
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), cv::Point(100, 140));
    EXPECT_EQ(path.back(), cv::Point(300, 140));
    // Steps of at most one pixel on each axis prove the path is unbroken; a jump from the tile's
    // side to the target would fail.
    for (size_t i = 1; i < path.size(); ++i) {
        EXPECT_LE(std::abs(path[i].x - path[i - 1].x), 1);
        EXPECT_LE(std::abs(path[i].y - path[i - 1].y), 1);
    }
}

namespace {

/// The outline filled in as a mask of `size`.
cv::Mat filled(const Outline& outline, cv::Size size)
{
    cv::Mat drawn = cv::Mat::zeros(size, CV_8UC1);
    if (outline.size() >= 3)
        cv::fillPoly(drawn, std::vector<std::vector<cv::Point>> {outline}, 255);
    return drawn;
}

/// The live wire along the scene's border points, closed: what the scissors make.
std::vector<cv::Point> scissorsPath(const Scene& s)
{
    LiveWire wire;
    std::vector<cv::Point> path;
    for (size_t i = 0; i < s.border.size(); ++i) {
        EXPECT_TRUE(wire.prepare(s.image, s.border[i]));
        const std::vector<cv::Point> leg = wire.path(s.border[(i + 1) % s.border.size()]);
        path.insert(path.end(), leg.begin() + 1, leg.end());
    }
    return path;
}

} // namespace

TEST(AssistedOutline, StraightEdgedObjectsGetAboutTheVerticesAPersonWouldPlace)
{
    struct Case
    {
        std::string tool;
        std::string scene;
        size_t corners;
        double objectIou = 0.0; ///< the least IoU with the object itself, where one is asked for
    };
    const Case cases[] = {
        {"box outline", "rotated rectangle", 4},
        {"box outline", "star", 10},
        {"wand", "rotated rectangle", 4},
        {"wand", "star", 10},
        {"scissors", "rotated rectangle", 4},
        {"scissors", "star", 10, 0.99},
    };
    // Each tool once simplified as it ships, once with epsilon 0: the outline it traced.
    const std::map<std::string, std::function<Outline(const Scene&, double)>> tools = {
        {"box outline",
            [](const Scene& s, double epsilon) {
                const cv::Rect box = cv::boundingRect(s.object);
                return grabCutOutline(
                    s.image, cv::Rect(box.x - 8, box.y - 8, box.width + 16, box.height + 16), {}, epsilon);
            }},
        {"wand", [](const Scene& s, double epsilon) { return wandOutline(s.image, s.inside, 20, epsilon); }},
        {"scissors", [](const Scene& s, double epsilon) { return simplifyLiveWire(scissorsPath(s), epsilon); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + " on " + c.scene);
        const Scene scene = makeScene(c.scene);
        const auto& run = tools.at(c.tool);
        const Outline outline = run(scene, DEFAULT_EPSILON);
        const Outline traced = run(scene, 0.0);
        EXPECT_GE(outline.size(), c.corners);
        EXPECT_LE(outline.size(), 2 * c.corners);
        if (c.tool == "scissors") {
            // The live wire's path wavers on the texture by up to a pixel and a half, so even
            // its own outline at one pixel misses the path's area by more than 1 %: the outline
            // is held to the object instead, which it must follow as closely as the path did.
            EXPECT_GE(iou(outline, scene.object), c.objectIou);
            EXPECT_GE(iou(outline, scene.object), iou(traced, scene.object) - 0.01);
        } else {
            const cv::Mat simplified = filled(outline, scene.object.size());
            const cv::Mat full = filled(traced, scene.object.size());
            EXPECT_GE(cv::countNonZero(simplified & full) / double(cv::countNonZero(simplified | full)), 0.99);
        }
    }
}

TEST(AssistedOutline, TheToleranceDecidesHowCloseTheOutlineStays)
{
    // A gentle bend of 3 px over 200 px: kept with a tolerance below it, straightened above.
    std::vector<cv::Point> path;
    for (int x = 0; x <= 200; ++x)
        path.emplace_back(x, cvRound(3.0 * std::sin(CV_PI * x / 200.0)));
    for (int y = 1; y <= 100; ++y)
        path.emplace_back(200, y);
    for (int x = 199; x >= 0; --x)
        path.emplace_back(x, 100);
    for (int y = 99; y >= 1; --y)
        path.emplace_back(0, y);
    EXPECT_EQ(simplifyClosed(path, 4.0).size(), 4u);
    EXPECT_GT(simplifyClosed(path, 0.5).size(), 4u);
    // Epsilon 0 keeps every turn of the traced path.
    EXPECT_GT(simplifyClosed(path, 0.0).size(), simplifyClosed(path, 0.5).size());
}
