#pragma once
// The strip under the canvas while a video is open: play/pause, a frame slider and a frame
// number box. It only shows and asks; the window decides which frame is shown.
#include <QWidget>

class QLabel;
class QSlider;
class QSpinBox;
class QToolButton;

namespace markora {

class VideoBar : public QWidget
{
    Q_OBJECT

public:
    explicit VideoBar(QWidget* parent = nullptr);

    /// Frames 1 ... `count`, every `step`-th shown (the slider and box move by it).
    void setRange(int count, int step);
    /// Shows `frame` as the current one without asking for it.
    void showFrame(int frame);
    int frame() const;
    /// Where tracking runs stop: a frame number, or 0 for the end of the video in the run's
    /// direction.
    int stopFrame() const;
    /// Shows the play button as playing or paused.
    void setPlaying(bool playing);
    bool playing() const { return _playing; }

signals:
    /// The user moved the slider or entered a number.
    void frameRequested(int frame);
    /// The user pressed play (true) or pause (false).
    void playRequested(bool play);

private:
    int snapped(int frame) const;

    QToolButton* _play = nullptr;
    QSlider* _slider = nullptr;
    QSpinBox* _number = nullptr;
    QLabel* _count = nullptr;
    QSpinBox* _stop = nullptr;
    int _step = 1;
    bool _playing = false;
    bool _noRequest = false; ///< set while the bar itself changes the slider and the box
};

} // namespace markora
