// File > Export dataset…: the folder's label files turned into a COCO, Pascal VOC or YOLO dataset
// by the library code of `markora-dataset export --format`, with its report shown at the end.
#include "window/main_window.h"

#include "window/export_dataset_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace markora {

QStringList MainWindow::folderLabelFiles() const
{
    QStringList files;
    for (const QString& image : imageList()) {
        const QString file = defaultLabelFilePath(image);
        if (QFileInfo(file).isFile())
            files << file;
    }
    return files;
}

void MainWindow::exportDataset()
{
    const QStringList files = folderLabelFiles();
    if (files.isEmpty()) {
        errorMessage(tr("导出数据集"), tr("当前文件夹中没有标签文件。"));
        return;
    }
    const QString folder = lastOpenDir ? *lastOpenDir : QFileInfo(files.first()).path();
    ExportDatasetDialog dialog(files.size(), QDir(folder).filePath(QStringLiteral("dataset")), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    ExchangeReport report;
    try {
        report = runDatasetExport(this, files, dialog.choice());
    } catch (const std::exception& e) {
        errorMessage(tr("导出数据集"), QString::fromStdString(e.what()).toHtmlEscaped());
        return;
    }
    QMessageBox box(report.any_failed() || report.any_dropped() ? QMessageBox::Warning : QMessageBox::Information,
                    tr("导出数据集"),
                    report.cancelled() ? tr("导出已取消。") : tr("数据集已导出到 %1。").arg(dialog.choice().outDir),
                    QMessageBox::Ok, this);
    box.setInformativeText(report.text());
    box.exec();
}

} // namespace markora
