#pragma once
// COCO's run-length masks: run lengths over the mask read column by column (down the first
// column, then the next), alternating background and foreground and starting with background,
// and the compressed text form the COCO API writes.
#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace markora {

/// Run lengths from the compressed text form; throws std::runtime_error on text that is not one
/// (a character outside the alphabet, a count that is negative or beyond 32 bits).
std::vector<std::uint32_t> rle_counts_from_string(const std::string& text);
/// The compressed text form of run lengths, byte for byte as the COCO API writes it.
std::string rle_counts_to_string(const std::vector<std::uint32_t>& counts);

/// The mask (CV_8UC1, 1 for foreground) that `counts` describe over `height` x `width` pixels;
/// throws std::runtime_error unless the counts cover exactly every pixel. The size is checked
/// against the image pixel limit before anything is allocated.
cv::Mat rle_decode(const std::vector<std::uint32_t>& counts, int height, int width);
/// The run lengths of a CV_8UC1 mask (non-zero is foreground).
std::vector<std::uint32_t> rle_encode(const cv::Mat& mask);

} // namespace markora
