/*
 * Shows four short texts side by side: the pixel under the pointer, a hint for the current mode,
 * the zoom and the position in the file list. Each show method formats its value and passes it to
 * setPart, where an empty text hides the label, so a part with nothing to say takes no room. The
 * part getters read the labels back and give an empty text for a hidden one. Since pixel updates
 * come with pointer moves, showPixel remembers the last pixel and skips repeats, and whole-number
 * samples get a cheaper formatter.
 */
#include "window/status_line.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVarLengthArray>

#include <charconv>
#include <iterator>

namespace markora {

namespace {

// The label is created without a parent; adding it to a layout already installed on a widget makes
// that widget its owner. Plain text keeps characters such as "<" from being read as markup.
QLabel* part(QHBoxLayout* layout)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    // An explicit hide keeps the empty label hidden when its parent is shown.
    label->hide();
    layout->addWidget(label);
    return label;
}

void setPart(QLabel* label, const QString& text)
{
    // The pixel part follows the pointer: a label told its own text again would still lay
    // the bar out and send change events.
    if (label->text() != text) {
        label->setText(text);
        label->setToolTip(text);
    }
    // True only when the visibility has to change. isHidden is asked rather than isVisible, which
    // is also false while the window itself is not shown.
    if (label->isHidden() == !text.isEmpty())
        label->setVisible(!text.isEmpty());
}

/// "(x, y): v1, v2, …" of samples that are not all whole numbers.
QString pixelText(int x, int y, const std::vector<double>& values)
{
    QString text
        = QLatin1Char('(') + QString::number(x) + QLatin1String(", ") + QString::number(y) + QLatin1String("): ");
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += QLatin1String(", ");
        // Six significant digits: 0.12345678 becomes 0.123457.
        text += QString::number(values[i], 'g', 6);
    }
    return text;
}

/// The same of whole numbers, written into one buffer: the text of every pointer move over an
/// ordinary image.
QString wholePixelText(int x, int y, const std::vector<double>& values)
{
    // Held on the stack up to 160 characters; longer texts move to the heap by themselves.
    QVarLengthArray<char, 160> text;
    const auto number = [&text](qint64 value) {
        // A 64-bit number needs at most 20 characters with its sign, so to_chars cannot run out of
        // room. It writes no terminator, hence the length taken from its end pointer.
        char digits[24];
        const char* end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
        text.append(digits, int(end - digits));
    };
    text.append('(');
    number(x);
    text.append(", ", 2);
    number(y);
    text.append("): ", 3);
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text.append(", ", 2);
        // The cast would drop a fraction, so callers must choose this formatter only for whole
        // samples. Pixel (3, 7) with 255, 0 and 12 reads "(3, 7): 255, 0, 12".
        number(qint64(values[i]));
    }
    return QString::fromLatin1(text.constData(), text.size());
}

QString shownText(const QLabel* label)
{
    return label->isHidden() ? QString() : label->text();
}

} // namespace

StatusLine::StatusLine(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // The order of these calls is the order of the parts in the bar.
    _pixel = part(layout);
    _mode = part(layout);
    _zoom = part(layout);
    _position = part(layout);
}

// Editing takes precedence over the create mode. An unknown mode gives an empty text, which makes
// showMode hide the part. The tolerance matters only for the wand.
QString StatusLine::modeText(bool editing, const QString& createMode, int wandTolerance)
{
    if (editing)
        return tr("编辑模式 — 单击形状选中（Ctrl+单击多选），拖动移动，Delete 删除，Ctrl+D 生成副本");
    if (createMode == QLatin1String("polygon"))
        return tr("正在绘制多边形 — 单击添加点，单击第一个点闭合，Backspace 撤回一个点，Esc 取消");
    if (createMode == QLatin1String("rectangle"))
        return tr("正在绘制矩形 — 单击两个对角，Esc 取消");
    if (createMode == QLatin1String("circle"))
        return tr("正在绘制圆 — 单击圆心，再单击圆上一点，Esc 取消");
    if (createMode == QLatin1String("line"))
        return tr("正在绘制线条 — 单击两个端点，Esc 取消");
    if (createMode == QLatin1String("point"))
        return tr("正在绘制点 — 单击放置一个点");
    if (createMode == QLatin1String("linestrip"))
        return tr("正在绘制线段 — 单击添加点，Ctrl+单击结束，Backspace 撤回一个点，Esc 取消");
    if (createMode == QLatin1String("ai_polygon_box"))
        return tr(
            "框选轮廓 — 拖出框住物体的框，Enter 或单击接受，Esc 放弃，Shift+拖动标出物体，Ctrl+Shift+拖动标出背景");
    if (createMode == QLatin1String("scissors_polygon"))
        return tr("智能剪刀 — 沿边缘单击放置锚点，单击第一个锚点闭合，Backspace 撤回上一个锚点，Esc 取消");
    if (createMode == QLatin1String("wand_polygon"))
        return tr("魔棒 — 单击区域生成多边形，Alt+滚轮调整颜色容差（当前 %1）").arg(wandTolerance);
    if (createMode == QLatin1String("brush"))
        return tr("画笔 — 拖动在选定的掩膜上绘画（未选定时新建掩膜），Shift+拖动擦除，[ 和 ] 调整半径，Esc 取消选择");
    if (createMode == QLatin1String("eraser"))
        return tr("橡皮擦 — 拖动擦除选定掩膜的像素，[ 和 ] 调整半径，Esc 取消选择");
    if (createMode == QLatin1String("keypoints"))
        return tr(
            "正在放置关键点 — 按模板的顺序单击，Shift+单击标为隐藏，N 跳过，Backspace 撤回一个，Enter 结束，Esc 取消");
    if (createMode == QLatin1String("split"))
        return tr(
            "拆分 — 单击放置切线的点（或拖出一条直线），双击或 Enter 切开选定的形状，Backspace 撤回一个点，Esc 取消");
    return QString();
}

void StatusLine::showMode(const QString& text)
{
    setPart(_mode, text);
}

// A negative percentage means there is no zoom to show and hides the part; 0 is still shown.
void StatusLine::showZoom(int percent)
{
    setPart(_zoom, percent < 0 ? QString() : tr("%1 %").arg(percent));
}

// Empty values mean the pointer is off the image, and the coordinates are then ignored in the
// comparison. The integers flag is compared too, because it changes how the same values are
// written.
void StatusLine::showPixel(int x, int y, const std::vector<double>& values, bool integers)
{
    // Most pointer moves stay on the pixel they were on, or off the image.
    if (values.empty() ? _pixelValues.empty()
                       : x == _pixelX && y == _pixelY && integers == _pixelIntegers && values == _pixelValues)
        return;
    // Stored before the empty case is handled, so leaving the image is remembered and coming back
    // to the same pixel shows it again.
    _pixelX = x;
    _pixelY = y;
    _pixelIntegers = integers;
    _pixelValues = values;
    if (values.empty()) {
        setPart(_pixel, QString());
        return;
    }
    setPart(_pixel, integers ? wholePixelText(x, y, values) : pixelText(x, y, values));
}

QString StatusLine::pixelPart() const
{
    return shownText(_pixel);
}

// The row counts from 0 but is shown from 1: row 0 of 12 reads 1 / 12. A row outside the list, as
// with an empty list, hides the part.
void StatusLine::showPosition(int row, int count)
{
    setPart(_position, row < 0 || row >= count ? QString() : tr("图片 %1 / %2").arg(row + 1).arg(count));
}

QString StatusLine::modePart() const
{
    return shownText(_mode);
}

QString StatusLine::zoomPart() const
{
    return shownText(_zoom);
}

QString StatusLine::positionPart() const
{
    return shownText(_position);
}

} // namespace markora
