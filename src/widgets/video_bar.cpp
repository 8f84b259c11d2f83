/*
 * Turns slider and number box changes into frameRequested and button clicks into playRequested;
 * the owner answers through showFrame and setPlaying. _noRequest is raised while the bar changes
 * its own controls, so that their valueChanged signals are not taken for the user's. Requested
 * frames are snapped to the step grid that starts at frame 1, whereas showFrame displays the
 * number it is given.
 */
#include "widgets/video_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace markora {

VideoBar::VideoBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("videoBar"));
    _play = new QToolButton(this);
    _play->setObjectName(QStringLiteral("videoPlay"));
    _play->setAutoRaise(true);
    _play->setFocusPolicy(Qt::NoFocus);
    _slider = new QSlider(Qt::Horizontal, this);
    _slider->setObjectName(QStringLiteral("videoSlider"));
    // Keys stay with the canvas: D, A and Space step and play there.
    _slider->setFocusPolicy(Qt::NoFocus);
    // Without tracking, valueChanged waits for the release, so a drag asks for one frame;
    // sliderMoved keeps the number box up to date meanwhile.
    _slider->setTracking(false);
    _number = new QSpinBox(this);
    _number->setObjectName(QStringLiteral("videoFrameNumber"));
    // Typing 120 asks once, on Enter or when the box loses focus, not for 1, 12 and 120 in turn.
    _number->setKeyboardTracking(false);
    _number->setAccelerated(true);
    _count = new QLabel(this);
    _stop = new QSpinBox(this);
    _stop->setObjectName(QStringLiteral("videoStopFrame"));
    // A spin box shows this text at its minimum, which setRange makes 0, the value stopFrame
    // returns for no fixed stop.
    _stop->setSpecialValueText(tr("末尾"));
    _stop->setToolTip(tr("跟踪停止的帧（末尾：视频的开头或结尾）"));
    _stop->setKeyboardTracking(false);
    auto* stopLabel = new QLabel(tr("跟踪停止于"), this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(_play);
    layout->addWidget(_slider, 1);
    layout->addWidget(_number);
    layout->addWidget(_count);
    layout->addSpacing(12);
    layout->addWidget(stopLabel);
    layout->addWidget(_stop);
    setPlaying(false);
    setRange(1, 1);

    // Only asks: _playing and the icon stay as they are until setPlaying is called.
    connect(_play, &QToolButton::clicked, this, [this] { emit playRequested(!_playing); });
    connect(_slider, &QSlider::valueChanged, this, [this](int value) {
        if (!_noRequest)
            emit frameRequested(snapped(value));
    });
    connect(_slider, &QSlider::sliderMoved, this, [this](int value) {
        const bool was = std::exchange(_noRequest, true);
        _number->setValue(snapped(value));
        _noRequest = was;
    });
    connect(_number, qOverload<int>(&QSpinBox::valueChanged), this, [this](int value) {
        if (!_noRequest)
            emit frameRequested(snapped(value));
    });
}

int VideoBar::snapped(int frame) const
{
    const int count = _number->maximum();
    frame = std::clamp(frame, 1, std::max(1, count));
    // Integer division rounds down to the grid: with step 5, frame 13 gives 1 + 12 / 5 * 5 = 11.
    return 1 + (frame - 1) / _step * _step;
}

void VideoBar::setRange(int count, int step)
{
    // Narrowing a range can move the current value, from 80 to 50 when the count drops to 50, and
    // that must not become a request. The former flag is put back at the end instead of false, so
    // a nested call does not lower it early.
    const bool was = std::exchange(_noRequest, true);
    _step = std::max(1, step);
    _slider->setRange(1, std::max(1, count));
    _slider->setSingleStep(_step);
    // A page is a twentieth of the video but at least one step: 1000 frames give 50, while 60
    // frames with step 5 give 5, not 3.
    _slider->setPageStep(std::max(_step, count / 20));
    _number->setRange(1, std::max(1, count));
    _number->setSingleStep(_step);
    _count->setText(QStringLiteral("/ %1").arg(count));
    // A stop frame beyond the new count is lowered to it; 0 stays 0.
    _stop->setRange(0, std::max(1, count));
    _noRequest = was;
}

void VideoBar::showFrame(int frame)
{
    const bool was = std::exchange(_noRequest, true);
    _slider->setValue(frame);
    _number->setValue(frame);
    _noRequest = was;
}

int VideoBar::frame() const
{
    return _number->value();
}

int VideoBar::stopFrame() const
{
    return _stop->value();
}

void VideoBar::setPlaying(bool playing)
{
    _playing = playing;
    _play->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    _play->setToolTip(playing ? tr("暂停 (Space)") : tr("播放 (Space)"));
}

} // namespace markora
