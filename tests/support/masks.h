#pragma once
// Masks that several test programs build the same way: seeded blobs with holes and specks.
#include "core/pixel_mask.h"

#include <opencv2/imgproc.hpp>

#include <random>

namespace markora::test {

/// A CV_8UC1 image of 0 and 1: a few random discs, a hole cut into the first, and specks.
inline cv::Mat blobs(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> x(0, width - 1), y(0, height - 1);
    std::uniform_int_distribution<int> radius(1, std::max(2, std::min(width, height) / 4));
    cv::Mat mat = cv::Mat::zeros(height, width, CV_8UC1);
    const cv::Point first(x(random), y(random));
    const int firstRadius = radius(random) + 3;
    cv::circle(mat, first, firstRadius, 1, cv::FILLED);
    cv::circle(mat, first, firstRadius / 2, 0, cv::FILLED);
    for (int i = 0; i < 4; ++i)
        cv::circle(mat, {x(random), y(random)}, radius(random), 1, cv::FILLED);
    for (int i = 0; i < 20; ++i)
        mat.at<std::uint8_t>(y(random), x(random)) = 1;
    return mat;
}

inline bool sameMat(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

} // namespace markora::test
