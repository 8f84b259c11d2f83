#pragma once
// Helpers for the document tests (open, label, save): images made on the spot, drawing on the
// window's canvas with real mouse events at 100 % zoom, answering the label dialog and
// reading what a message box said.
#include "widgets/canvas/canvas.h"
#include "widgets/canvas_driver.h"
#include "widgets/label_dialog.h"
#include "window/window_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>

#include <memory>
#include <optional>

namespace markora::test {

/// Writes a plain PNG of w x h (directories made as needed) and returns its path.
inline QString writeImage(const QString& path, int w = 800, int h = 600, QColor color = QColor(90, 120, 150))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
    return path;
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

inline void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

/// What the last answered message box showed.
struct BoxSeen
{
    QString title;
    QString text;
    bool seen = false;
};

/// Answers the next message box with `button` and records its title and text.
inline std::shared_ptr<BoxSeen> watchMessageBox(QMessageBox::StandardButton button = QMessageBox::Ok)
{
    auto seen = std::make_shared<BoxSeen>();
    answerNextModal([seen, button](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen->seen = true;
            seen->title = box->windowTitle();
            seen->text = box->text();
            if (QAbstractButton* b = box->button(button)) {
                b->click();
                return;
            }
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    });
    return seen;
}

/// Answers the next label dialog: types `text` (and the group ID) and presses OK; cancels
/// when `text` is empty.
inline void answerLabelDialog(const QString& text, const QString& groupId = QString())
{
    answerNextModal([text, groupId](QWidget* modal) {
        auto* dialog = qobject_cast<LabelDialog*>(modal);
        if (!dialog) {
            if (auto* other = qobject_cast<QDialog*>(modal))
                other->reject();
            return;
        }
        if (text.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->edit->setText(text);
        dialog->edit_group_id->setText(groupId);
        dialog->validate();
    });
}

/// Draws a polygon through `points` (image pixels) in polygon mode, closing it on the first
/// point. The window must show an image at 100 %, so image and widget pixels agree.
inline void drawPolygon(MainWindow& window, const QList<QPointF>& points)
{
    window.toggleDrawMode(false, QStringLiteral("polygon"));
    CanvasDriver driver(*canvasOf(window));
    for (const QPointF& p : points)
        driver.moveClick(p);
    driver.moveClick(points.first());
}

/// Opens `path` in the window and shows it at 100 %.
inline void openAt100(MainWindow& window, const QString& path)
{
    ASSERT_TRUE(openAndWait(window, path));
    window.setZoom(100);
    QCoreApplication::processEvents();
}

} // namespace markora::test
