#pragma once
// Mask shapes on screen: their pixels filled in one colour and their boundary pixels in another,
// tile by tile, from images kept between repaints so that a brush stroke redraws only the
// tiles it changed.
#include "core/pixel_mask.h"

#include <QColor>

class QPainter;

namespace markora {

/// Paints the tiles of `mask` that the painter's device shows; the painter maps image
/// coordinates. Safe from several threads at once.
void paint_mask(QPainter& painter, const PixelMask& mask, const QColor& fill, const QColor& line);

} // namespace markora
