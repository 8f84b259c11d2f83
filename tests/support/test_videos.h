#pragma once
// Videos made by the tests with OpenCV's VideoWriter: a textured background with one textured
// object moving on a known path, so trackers and the frame source are checked against the truth.
#include <QPointF>
#include <QString>
#include <QVector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>
#include <functional>

namespace markora::test {

/// Noise smoothed into a texture that corner features and correlation filters can hold on to.
inline cv::Mat texture(cv::Size size, int seed, int blur = 3)
{
    cv::Mat noise(size, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), blur);
    cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
    return noise;
}

/// The moving object's own texture: coarser than the background's and tinted, as a real object
/// stands apart from its surroundings.
inline cv::Mat objectTexture(cv::Size size)
{
    cv::Mat object = texture(size, 11, 4);
    object = object * 0.7 + cv::Scalar(70, 0, 40);
    return object;
}

/// The background: textured, but with less contrast than the object, as a scene behind a
/// subject usually is.
inline cv::Mat backgroundTexture(cv::Size size)
{
    cv::Mat background = texture(size, 7, 2);
    background = background * 0.4 + cv::Scalar::all(70);
    return background;
}

/// Where the moving object is in frame `number` (from 1): a similarity of its first position.
struct Motion
{
    double dx = 0, dy = 0, degrees = 0; ///< per frame
    double wave = 0; ///< vertical sine amplitude in pixels (period 40 frames)

    /// The 2x3 transform from frame 1 to frame `number`, turning about `pivot`.
    cv::Mat at(int number, const QPointF& pivot) const
    {
        const int k = number - 1;
        cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(pivot.x(), pivot.y()), degrees * k, 1.0);
        m.at<double>(0, 2) += dx * k;
        m.at<double>(1, 2) += dy * k + wave * std::sin(k * 2 * M_PI / 40);
        return m;
    }
    static QPointF apply(const cv::Mat& m, const QPointF& p)
    {
        return {m.at<double>(0, 0) * p.x() + m.at<double>(0, 1) * p.y() + m.at<double>(0, 2),
            m.at<double>(1, 0) * p.x() + m.at<double>(1, 1) * p.y() + m.at<double>(1, 2)};
    }
};

struct Scene
{
    cv::Size size {640, 360};
    int frames = 100;
    double fps = 25;
    QVector<QPointF> outline; ///< the object's outline in frame 1 (a rectangle's four corners for a box)
    Motion motion;

    QPointF pivot() const
    {
        QPointF sum;
        for (const QPointF& p : outline)
            sum += p;
        return sum / outline.size();
    }
    /// The outline in frame `number`.
    QVector<QPointF> outlineAt(int number) const
    {
        const cv::Mat m = motion.at(number, pivot());
        QVector<QPointF> moved;
        for (const QPointF& p : outline)
            moved.append(Motion::apply(m, p));
        return moved;
    }

    /// Frame `number`: the background with the object's texture warped into its outline.
    cv::Mat frame(int number, const cv::Mat& background, const cv::Mat& object) const
    {
        cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
        std::vector<cv::Point> corners;
        for (const QPointF& p : outline)
            corners.emplace_back(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>> {corners}, cv::Scalar(255));
        const cv::Mat m = motion.at(number, pivot());
        cv::Mat warped, warped_mask;
        cv::warpAffine(object, warped, m, size);
        cv::warpAffine(mask, warped_mask, m, size);
        cv::Mat out = background.clone();
        warped.copyTo(out, warped_mask > 127);
        return out;
    }

    /// Writes the scene to `path` with `fourcc`; false when no encoder takes it. `mark`, when
    /// set, paints each frame's number into it so a test can tell frames apart.
    bool write(const QString& path, int fourcc, const std::function<void(cv::Mat&, int)>& mark = {}) const
    {
        cv::VideoWriter writer(path.toStdString(), cv::CAP_FFMPEG, fourcc, fps, size);
        if (!writer.isOpened())
            return false;
        const cv::Mat background = backgroundTexture(size);
        const cv::Mat object = objectTexture(size);
        for (int n = 1; n <= frames; ++n) {
            cv::Mat f = frame(n, background, object);
            if (mark)
                mark(f, n);
            writer.write(f);
        }
        return true;
    }
};

inline int mjpg()
{
    return cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
}
inline int h264()
{
    return cv::VideoWriter::fourcc('a', 'v', 'c', '1');
}

/// Axis-aligned box of `points` as (left, top, right, bottom).
inline QVector<QPointF> boxOf(const QVector<QPointF>& points)
{
    double l = 1e300, t = 1e300, r = -1e300, b = -1e300;
    for (const QPointF& p : points) {
        l = std::min(l, p.x()), t = std::min(t, p.y()), r = std::max(r, p.x()), b = std::max(b, p.y());
    }
    return {QPointF(l, t), QPointF(r, b)};
}

/// Intersection over union of two convex outlines.
inline double iou(const QVector<QPointF>& a, const QVector<QPointF>& b)
{
    auto points = [](const QVector<QPointF>& outline) {
        std::vector<cv::Point2f> out;
        for (const QPointF& p : outline)
            out.emplace_back(static_cast<float>(p.x()), static_cast<float>(p.y()));
        return out;
    };
    std::vector<cv::Point2f> pa = points(a), pb = points(b), common;
    const double inter = cv::intersectConvexConvex(pa, pb, common);
    return inter / (cv::contourArea(pa) + cv::contourArea(pb) - inter);
}

/// The four corners of a box given as two points.
inline QVector<QPointF> corners(const QVector<QPointF>& box)
{
    return {box[0], QPointF(box[1].x(), box[0].y()), box[1], QPointF(box[0].x(), box[1].y())};
}

} // namespace markora::test
