#pragma once
// Qt's own file dialog widened by a preview pane: a label file as indented JSON, an image
// scaled down to fit, nothing (pane hidden) for anything else.
#include <QFileDialog>
#include <QScrollArea>

class QLabel;
class QPixmap;

namespace markora {

/// The preview pane: a scroll area holding one word-wrapping label.
class ScrollAreaPreview : public QScrollArea
{
    Q_OBJECT

public:
    explicit ScrollAreaPreview(QWidget* parent = nullptr);

    void setText(const QString& text);
    void setPixmap(const QPixmap& pixmap);
    void clear();

    QLabel* label = nullptr;
};

class FileDialogPreview : public QFileDialog
{
    Q_OBJECT

public:
    explicit FileDialogPreview(QWidget* parent = nullptr, const QString& caption = QString(),
        const QString& directory = QString(), const QString& filter = QString());

    /// Shows `path` in the pane when it is a readable JSON file or an image; hides it otherwise.
    void onChange(const QString& path);

    ScrollAreaPreview* labelPreview = nullptr; ///< fixed at 300 x 300
};

} // namespace markora
