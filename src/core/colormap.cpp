#include "core/colormap.h"

namespace markora {

namespace {

ColorMap makeColorMap()
{
    // The three lowest bits of the index give the highest bits of R, G and B, the next three
    // bits the next ones, and so on: neighbouring label values get far-apart colours.
    ColorMap map {};
    for (int i = 0; i < 256; ++i) {
        int r = 0, g = 0, b = 0;
        int id = i;
        for (int bit = 7; bit >= 0 && id; --bit, id >>= 3) {
            r |= (id & 1) << bit;
            g |= ((id >> 1) & 1) << bit;
            b |= ((id >> 2) & 1) << bit;
        }
        map[i] = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
    }
    return map;
}

} // namespace

const ColorMap& label_colormap()
{
    static const ColorMap map = makeColorMap();
    return map;
}

QVector<QRgb> label_color_table()
{
    QVector<QRgb> table;
    table.reserve(256);
    for (const Rgb& c : label_colormap())
        table.append(qRgb(c[0], c[1], c[2]));
    return table;
}

} // namespace markora
