#pragma once
// Drives a Canvas with real mouse, wheel and key events given in image coordinates.
#include "widgets/canvas/canvas.h"
#include "widgets/canvas/canvas_p.h"
#include "widgets/canvas/tools/draw_tool.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <QWheelEvent>

#include <functional>

namespace markora::test {

/// The canvas tests look at and seed the state behind the canvas's operations.
struct CanvasAccess
{
    static CanvasPrivate& of(const Canvas& canvas) { return *canvas.d; }
};

inline CanvasPrivate& state(Canvas& canvas)
{
    return CanvasAccess::of(canvas);
}
inline const CanvasPrivate& state(const Canvas& canvas)
{
    return CanvasAccess::of(canvas);
}

/// The shape in progress of the create mode's tool (null: none).
inline ShapePtr inProgress(const Canvas& canvas)
{
    return state(canvas).createTool().inProgress();
}

/// The preview outline of the drawing tool of the present create mode.
inline const Shape& previewLine(const Canvas& canvas)
{
    return dynamic_cast<const DrawTool&>(state(canvas).createTool()).previewLine();
}

/// The states the undo history holds: the one undo returns to at last, and one per undo step
/// (0 before the first record).
inline int storedStates(const Canvas& canvas)
{
    return state(canvas).recorded ? canvas.undoStack()->index() + 1 : 0;
}

/// Empties the undo history: the next record is the state undo returns to at last.
inline void forgetHistory(Canvas& canvas)
{
    canvas.undoStack()->clear();
    state(canvas).snapshot.clear();
    state(canvas).recorded = false;
}

/// A canvas of its own with an image of w x h, sized to the scaled image and shown offscreen.
struct CanvasSetup
{
    explicit CanvasSetup(int w = 100, int h = 100, double scale = 1.0, Canvas::Options options = Canvas::Options())
        : canvas(options)
    {
        QPixmap pixmap(w, h);
        pixmap.fill(QColor(200, 200, 200));
        canvas.setScale(scale);
        canvas.loadPixmap(pixmap);
        canvas.adjustSize();
        canvas.resize(canvas.sizeHint());
    }

    Canvas canvas;
};

class CanvasDriver
{
public:
    explicit CanvasDriver(Canvas& canvas)
        : _canvas(canvas)
    {
    }

    /// Widget position of an image point at the canvas's present scale and centring.
    QPointF widgetPos(const QPointF& image) const { return (image + _canvas.offsetToCenter()) * _canvas.scale(); }

    void press(
        const QPointF& image, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        _buttons |= button;
        send(QEvent::MouseButtonPress, image, button, mods);
    }
    void move(const QPointF& image, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        send(QEvent::MouseMove, image, Qt::NoButton, mods);
    }
    void release(
        const QPointF& image, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        _buttons &= ~Qt::MouseButtons(button);
        send(QEvent::MouseButtonRelease, image, button, mods);
    }
    void click(
        const QPointF& image, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        press(image, button, mods);
        release(image, button, mods);
    }
    /// Moves there first, then clicks: what a user's hand does.
    void moveClick(const QPointF& image, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        move(image, mods);
        click(image, Qt::LeftButton, mods);
    }
    /// Qt's order: press, release, double-click event, release.
    void doubleClick(const QPointF& image)
    {
        click(image);
        _buttons |= Qt::LeftButton;
        send(QEvent::MouseButtonDblClick, image, Qt::LeftButton, Qt::NoModifier);
        release(image);
    }
    void drag(const QPointF& from, const QPointF& to, Qt::MouseButton button = Qt::LeftButton,
        Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        move(from, mods);
        press(from, button, mods);
        move(to, mods);
        release(to, button, mods);
    }

    void keyPress(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyPress(&_canvas, Qt::Key(key), mods);
    }
    void keyRelease(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyRelease(&_canvas, Qt::Key(key), mods);
    }
    void key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        keyPress(key, mods);
        keyRelease(key, mods);
    }

    /// Returns whether the canvas accepted the event.
    bool wheel(QPoint angleDelta, Qt::KeyboardModifiers mods, QPoint widgetPos = QPoint(10, 20))
    {
        QWheelEvent event(QPointF(widgetPos), QPointF(_canvas.mapToGlobal(widgetPos)), QPoint(), angleDelta,
            Qt::NoButton, mods, Qt::NoScrollPhase, false);
        event.ignore();
        QApplication::sendEvent(&_canvas, &event);
        return event.isAccepted();
    }

    /// The canvas painted into an image of its size over a white background.
    QImage render() const
    {
        QImage image(_canvas.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        _canvas.render(&image);
        return image;
    }

private:
    void send(QEvent::Type type, const QPointF& image, Qt::MouseButton button, Qt::KeyboardModifiers mods)
    {
        const QPointF local = widgetPos(image);
        QMouseEvent event(type, local, local, QPointF(_canvas.mapToGlobal(QPoint())) + local, button, _buttons, mods);
        QApplication::sendEvent(&_canvas, &event);
    }

    Canvas& _canvas;
    Qt::MouseButtons _buttons = Qt::NoButton;
};

/// Waits for the next popup menu (a canvas context menu runs its own event loop) and answers it.
inline void answerNextPopup(std::function<void(QMenu*)> answer, int tries = 300)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto left = std::make_shared<int>(tries);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, left] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu || --*left <= 0) {
            timer->stop();
            timer->deleteLater();
            if (menu)
                answer(menu);
        }
    });
    timer->start();
}

/// Chooses the menu entry with this text the way a user does (highlight, Return).
inline void chooseEntry(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
    }
    menu->close();
}

/// The largest difference of one colour channel between two pictures of the same size (a
/// repaint in the background lays parts over each other, which rounds a little differently).
inline int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

} // namespace markora::test
