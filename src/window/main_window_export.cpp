// File > Export dataset…: the folder's label files turned into a COCO, Pascal VOC or YOLO dataset
// by the library code of `markora-dataset export --format`, with its report shown at the end.
#include "window/main_window.h"
#include "window/main_window_p.h"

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

QString MainWindow::proposedExportFolder(const QString& folder) const
{
    // The last output of this very folder again; otherwise a folder beside it, never inside:
    // an export inside would add its copies of the images to the folder's own list.
    if (d->settings.value(QStringLiteral("export/source")).toString() == folder) {
        const QString last = d->settings.value(QStringLiteral("export/folder")).toString();
        if (!last.isEmpty())
            return last;
    }
    return QDir::cleanPath(folder) + QStringLiteral("-export");
}

void MainWindow::exportDataset()
{
    const QStringList files = folderLabelFiles();
    if (files.isEmpty()) {
        errorMessage(tr("导出数据集"), tr("当前文件夹中没有标签文件。"));
        return;
    }
    const QString folder = QDir(d->lastOpenDir ? *d->lastOpenDir : QFileInfo(files.first()).path()).absolutePath();
    ExportDatasetDialog dialog(files.size(), proposedExportFolder(folder), this);
    const QVariant lastFormat = d->settings.value(QStringLiteral("export/format"));
    if (lastFormat.isValid())
        dialog.selectFormat(static_cast<ExportDatasetDialog::Format>(lastFormat.toInt()));
    if (dialog.exec() != QDialog::Accepted)
        return;
    d->settings.setValue(QStringLiteral("export/format"), static_cast<int>(dialog.choice().format));
    d->settings.setValue(QStringLiteral("export/source"), folder);
    d->settings.setValue(QStringLiteral("export/folder"), dialog.choice().outDir);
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
