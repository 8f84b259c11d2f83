/*
 * Converts a binary mask between three forms: compressed text, run counts and an 8-bit matrix. The
 * text functions and the matrix functions meet in the vector of counts, so reading a text mask
 * takes rle_counts_from_string and then rle_decode, and writing one takes rle_encode and then
 * rle_counts_to_string. Both text functions must keep one rule: from the fourth count on, the text
 * holds the difference from the count two places earlier.
 */
#include "dataset/coco_rle.h"

#include "core/image_limit.h"

#include <QSize>

#include <cstring>
#include <limits>
#include <stdexcept>

namespace markora {

namespace {

constexpr int BITS = 5;
constexpr int GROUP = 0x1f;
constexpr int MORE = 0x20;
constexpr int SIGN = 0x10;
constexpr char FIRST = 48;
// 13 groups hold 65 bits: more than any count or difference of 32-bit counts needs.
constexpr int MAX_GROUPS = 13;

} // namespace

std::vector<std::uint32_t> rle_counts_from_string(const std::string& text)
{
    std::vector<std::uint32_t> counts;
    std::size_t at = 0;
    while (at < text.size()) {
        std::uint64_t bits = 0;
        int groups = 0;
        bool more = true;
        while (more) {
            if (at >= text.size() || groups == MAX_GROUPS)
                throw std::runtime_error("the run-length text is cut short or holds a run beyond 64 bits");
            const int c = static_cast<unsigned char>(text[at++]) - FIRST;
            if (c < 0 || c > GROUP + MORE)
                throw std::runtime_error("the run-length text holds a character outside its alphabet");
            if (BITS * groups < 64)
                bits |= static_cast<std::uint64_t>(c & GROUP) << (BITS * groups);
            more = (c & MORE) != 0;
            // Counted before the sign step, so that the copies of the sign start just above the
            // bits read. After 13 groups that shift would be 65, too wide for 64 bits, and no bit
            // is left to fill.
            ++groups;
            // The last group's top bit is the sign: the bits above it are copies of it.
            if (!more && (c & SIGN) && BITS * groups < 64)
                bits |= ~std::uint64_t(0) << (BITS * groups);
        }
        auto value = static_cast<std::int64_t>(bits);
        if (counts.size() > 2)
            value += counts[counts.size() - 2];
        if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
            throw std::runtime_error("the run-length text holds a run of " + std::to_string(value) + " pixels");
        counts.push_back(static_cast<std::uint32_t>(value));
    }
    return counts;
}

std::string rle_counts_to_string(const std::vector<std::uint32_t>& counts)
{
    std::string text;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // Signed and 64 bits wide because the difference can be negative: after the counts 5, 9, 4
        // a count of 6 is stored as 6 - 9 = -3, the single character M.
        std::int64_t value = counts[i];
        if (i > 2)
            value -= counts[i - 2];
        bool more = true;
        while (more) {
            int c = static_cast<int>(value & GROUP);
            value >>= BITS; // arithmetic: a negative value stays negative
            // Stops once this group's sign bit agrees with all the bits that remain. The value 16
            // sets that bit, so it takes a second group of zeros; with one group it would be read
            // back as -16.
            more = (c & SIGN) ? value != -1 : value != 0;
            if (more)
                c |= MORE;
            text += static_cast<char>(c + FIRST);
        }
    }
    return text;
}

cv::Mat rle_decode(const std::vector<std::uint32_t>& counts, int height, int width)
{
    if (height < 1 || width < 1)
        throw std::runtime_error(
            "a run-length mask of " + std::to_string(width) + "x" + std::to_string(height) + " pixels");
    check_image_pixels(QSize(width, height));
    const std::uint64_t total = std::uint64_t(height) * std::uint64_t(width);
    std::uint64_t covered = 0;
    for (const std::uint32_t count : counts)
        covered += count;
    // The memset calls below check no bounds of their own; this comparison is what keeps them
    // inside the matrix.
    if (covered != total)
        throw std::runtime_error("the runs cover " + std::to_string(covered) + " pixels of a " + std::to_string(width)
            + "x" + std::to_string(height) + " mask");
    // Column by column is row by row of the transposed mask.
    cv::Mat transposed(width, height, CV_8UC1);
    uchar* pixels = transposed.data;
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        std::memset(pixels + at, i % 2, counts[i]);
        at += counts[i];
    }
    cv::Mat mask;
    cv::transpose(transposed, mask);
    return mask;
}

std::vector<std::uint32_t> rle_encode(const cv::Mat& mask)
{
    cv::Mat transposed;
    cv::transpose(mask, transposed);
    if (!transposed.isContinuous())
        transposed = transposed.clone();
    std::vector<std::uint32_t> counts;
    const uchar* pixels = transposed.data;
    const std::size_t total = transposed.total();
    bool foreground = false;
    std::uint32_t run = 0;
    for (std::size_t i = 0; i < total; ++i) {
        // A mask that begins with foreground gets a leading run of 0 here, which keeps the even
        // positions for background.
        if ((pixels[i] != 0) != foreground) {
            counts.push_back(run);
            run = 0;
            foreground = !foreground;
        }
        ++run;
    }
    counts.push_back(run);
    return counts;
}

} // namespace markora
