#pragma once
// The permanent part of the status bar: the mode in force with its keys, the zoom, and where
// the open image stands in the file list. Temporary messages take the rest of the bar.
#include <QString>
#include <QWidget>

#include <vector>

class QLabel;

namespace markora {

class StatusLine : public QWidget
{
    Q_OBJECT

public:
    explicit StatusLine(QWidget* parent = nullptr);

    /// What the mode does and which keys it takes: for edit mode when `editing`, else for
    /// `createMode` (the wand's with `wandTolerance`).
    static QString modeText(bool editing, const QString& createMode, int wandTolerance);

    void showMode(const QString& text);
    /// The zoom in percent; a negative value hides it (no image).
    void showZoom(int percent);
    /// "image ROW+1 / COUNT"; hidden for a row outside the list (no folder, nothing chosen).
    void showPosition(int row, int count);
    /// The pixel under the pointer, "(x, y): v1, v2, …" in the image's own units; hidden for
    /// an empty list of values (the pointer off the image).
    void showPixel(int x, int y, const std::vector<double>& values, bool integers);

    /// The three parts as shown, empty for a hidden one.
    QString modePart() const;
    QString zoomPart() const;
    QString positionPart() const;
    QString pixelPart() const;

private:
    QLabel* _mode = nullptr;
    QLabel* _zoom = nullptr;
    QLabel* _position = nullptr;
    QLabel* _pixel = nullptr;
    /// What the pixel part shows, to leave it alone while the pointer stays on one pixel.
    int _pixelX = 0;
    int _pixelY = 0;
    bool _pixelIntegers = true;
    std::vector<double> _pixelValues;
};

} // namespace markora
