/*
 * Reads the file highlighted in a file dialog and renders it in a pane at the side. The
 * constructor builds the pane hidden, widens the dialog for it and ties selection changes to
 * onChange. Each change ends in one of three ways: JSON re-indented as text, a scaled picture, or
 * an emptied and hidden pane. Text and picture share a single label, so showing one replaces the
 * other and the alignment is set anew each time.
 */
#include "widgets/file_dialog_preview.h"

#include "core/file_io.h"
#include "core/json.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace markora {

// ---- ScrollAreaPreview ----

ScrollAreaPreview::ScrollAreaPreview(QWidget* parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    auto* content = new QWidget(this);
    setWidget(content);
    auto* layout = new QVBoxLayout(content);
    label = new QLabel(content);
    label->setWordWrap(true);
    // File content is shown literally, so markup inside a JSON string is not rendered as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
}

void ScrollAreaPreview::setText(const QString& text)
{
    label->setText(text);
}

void ScrollAreaPreview::setPixmap(const QPixmap& pixmap)
{
    label->setPixmap(pixmap);
}

void ScrollAreaPreview::clear()
{
    label->clear();
}

// ---- FileDialogPreview ----

FileDialogPreview::FileDialogPreview(
    QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
    : QFileDialog(parent, caption, directory, filter)
{
    // Has to come before layout() is used below: a native dialog offers no Qt grid to put the pane
    // into.
    setOption(QFileDialog::DontUseNativeDialog, true);

    labelPreview = new ScrollAreaPreview(this);
    labelPreview->setFixedSize(300, 300);
    labelPreview->setHidden(true);

    auto* box = new QVBoxLayout;
    box->addWidget(labelPreview);
    box->addStretch();

    setFixedSize(width() + 300, height());
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addLayout(box, 1, 3, 1, 1);
    else
        delete box;

    connect(this, &QFileDialog::currentChanged, this, &FileDialogPreview::onChange);
}

void FileDialogPreview::onChange(const QString& path)
{
    // Whatever is selected is read: a FIFO or a device must not hang the dialog.
    QFile file;
    if (QString why; !open_regular_file(file, path, why)) {
        labelPreview->clear();
        labelPreview->setHidden(true);
        return;
    }
    if (path.toLower().endsWith(QLatin1String(".json"))) {
        QString text;
        bool ok = true;
        {
            const QByteArray data = file.readAll();
            try {
                const Json document = Json::parse(data.constData(), data.constData() + data.size());
                text = QString::fromStdString(document.dump(4, ' ', true));
            } catch (const std::exception&) {
                ok = false;
            }
        }
        // Failing to parse and failing to dump end alike, so no earlier preview stays beside the
        // new selection.
        if (!ok) {
            labelPreview->clear();
            labelPreview->setHidden(true);
            return;
        }
        labelPreview->setText(text);
        labelPreview->label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        labelPreview->setHidden(false);
        return;
    }

    QPixmap pixmap;
    if (!pixmap.loadFromData(file.readAll())) {
        labelPreview->clear();
        labelPreview->setHidden(true);
        return;
    }
    // The 300 x 300 pane leaves a box of 270 x 270: a 540 x 270 image becomes 270 x 135, and a 100
    // x 50 one is enlarged to the same size.
    labelPreview->setPixmap(pixmap.scaled(
        labelPreview->width() - 30, labelPreview->height() - 30, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    labelPreview->label->setAlignment(Qt::AlignCenter);
    labelPreview->setHidden(false);
}

} // namespace markora
