#pragma once
// File > Export dataset…: the choices of an exchange-format export of the current folder's label
// files, and the run itself under a progress dialog that can cancel it. The run calls the same
// library functions as `markora-dataset export --format`.
#include "dataset/exchange.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace markora {

class ExportDatasetDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Format
    {
        Coco,
        Voc,
        Yolo
    };

    struct Choice
    {
        Format format = Format::Coco;
        YoloTask task = YoloTask::Detect;
        std::optional<double> lineWidth; ///< lines and points as polygons this wide; none drops them
        QString outDir;
    };

    /// `fileCount` label files will be exported; `outDir` is the folder proposed.
    ExportDatasetDialog(int fileCount, const QString& outDir, QWidget* parent = nullptr);

    Choice choice() const;
    /// Shows `format` as the one chosen (the one used last time, say).
    void selectFormat(Format format);

    QComboBox* formatBox;
    QComboBox* taskBox;
    QCheckBox* lineWidthCheck;
    QDoubleSpinBox* lineWidthBox;
    QLineEdit* outEdit;
    QPushButton* browseButton;
    QDialogButtonBox* buttons;

public slots:
    /// Refuses an empty output folder (the dialog stays open).
    void accept() override;

private:
    void browse();
    void updateEnabled();
};

/// Exports `files` as chosen on a worker thread, showing a progress dialog whose cancel button
/// stops the run after the file in hand; the window stays responsive meanwhile. A failure of the
/// whole run (an output folder that cannot be made) is rethrown here.
ExchangeReport runDatasetExport(QWidget* parent, const QStringList& files, const ExportDatasetDialog::Choice& choice);

} // namespace markora
