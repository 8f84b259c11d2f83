#pragma once
// Pixels of large decoded images placed in transparent huge pages. A fresh 100 MB image is
// faulted in 4 KiB at a time as it is first written, and on virtual machines those faults cost
// several times the decoding itself; 2 MiB pages cut their number 512-fold.
#include <QImage>

namespace markora {

/// An uninitialised image like QImage(width, height, format), in huge pages when it is large and
/// the system offers them; a null image when memory runs out.
QImage large_image(int width, int height, QImage::Format format);

} // namespace markora
