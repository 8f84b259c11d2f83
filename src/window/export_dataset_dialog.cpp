/*
 * Collects the choices for a dataset export and runs it on a worker thread while a local event
 * loop keeps the window alive. The dialog exports nothing itself: choice() copies its fields into
 * a plain value that runDatasetExport takes. During the run both threads share two atomic flags,
 * one for cancelling and one for a waiting count. The report and a caught exception are plain
 * locals written by the worker, so they are read only after the pool is done.
 */
#include "window/export_dataset_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include <atomic>
#include <exception>

namespace markora {

ExportDatasetDialog::ExportDatasetDialog(int fileCount, const QString& outDir, QWidget* parent)
    : QDialog(parent)
    , formatBox(new QComboBox(this))
    , taskBox(new QComboBox(this))
    , lineWidthCheck(new QCheckBox(tr("线条和点导出为多边形，宽度"), this))
    , lineWidthBox(new QDoubleSpinBox(this))
    , outEdit(new QLineEdit(outDir, this))
    , browseButton(new QPushButton(tr("浏览…"), this))
    , buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(tr("导出数据集"));
    // The enum value travels as item data, so choice() and selectFormat do not depend on the order
    // or the wording of the entries.
    formatBox->addItem(QStringLiteral("COCO"), static_cast<int>(Format::Coco));
    formatBox->addItem(QStringLiteral("Pascal VOC"), static_cast<int>(Format::Voc));
    formatBox->addItem(QStringLiteral("YOLO"), static_cast<int>(Format::Yolo));
    taskBox->addItem(tr("检测（矩形框）"), static_cast<int>(YoloTask::Detect));
    taskBox->addItem(tr("分割（多边形）"), static_cast<int>(YoloTask::Segment));
    lineWidthBox->setRange(0.5, 1000);
    lineWidthBox->setDecimals(1);
    lineWidthBox->setValue(2);
    lineWidthBox->setSuffix(tr(" 像素"));

    auto* widthRow = new QHBoxLayout;
    widthRow->addWidget(lineWidthCheck);
    widthRow->addWidget(lineWidthBox);
    auto* outRow = new QHBoxLayout;
    outRow->addWidget(outEdit);
    outRow->addWidget(browseButton);
    auto* form = new QFormLayout;
    form->addRow(tr("格式"), formatBox);
    form->addRow(tr("YOLO 任务"), taskBox);
    form->addRow(widthRow);
    form->addRow(tr("输出文件夹"), outRow);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("导出当前文件夹的 %n 个标签文件", nullptr, fileCount), this));
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &ExportDatasetDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(browseButton, &QPushButton::clicked, this, [this] { browse(); });
    connect(formatBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { updateEnabled(); });
    connect(lineWidthCheck, &QCheckBox::toggled, this, [this] { updateEnabled(); });
    // The connected signals come only on a change, so the first state is set by hand: with COCO
    // selected and the box unticked, task and width start disabled.
    updateEnabled();
}

ExportDatasetDialog::Choice ExportDatasetDialog::choice() const
{
    Choice c;
    c.format = static_cast<Format>(formatBox->currentData().toInt());
    c.task = static_cast<YoloTask>(taskBox->currentData().toInt());
    // Unticked leaves lineWidth empty, whatever number the disabled box still shows.
    if (lineWidthCheck->isChecked())
        c.lineWidth = lineWidthBox->value();
    c.outDir = outEdit->text().trimmed();
    return c;
}

void ExportDatasetDialog::selectFormat(Format format)
{
    // findData gives -1 for a format not in the box; the selection then stays.
    const int index = formatBox->findData(static_cast<int>(format));
    if (index >= 0)
        formatBox->setCurrentIndex(index);
}

void ExportDatasetDialog::accept()
{
    // Trimmed as in choice(), so a path of blanks counts as empty here too.
    if (outEdit->text().trimmed().isEmpty()) {
        QMessageBox::warning(this, tr("导出数据集"), tr("请选择输出文件夹"));
        return;
    }
    QDialog::accept();
}

void ExportDatasetDialog::browse()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, tr("输出文件夹"), outEdit->text());
    // A cancelled folder dialog returns an empty string, and the path typed before is kept.
    if (!chosen.isEmpty())
        outEdit->setText(chosen);
}

void ExportDatasetDialog::updateEnabled()
{
    taskBox->setEnabled(static_cast<Format>(formatBox->currentData().toInt()) == Format::Yolo);
    lineWidthBox->setEnabled(lineWidthCheck->isChecked());
}

ExchangeReport runDatasetExport(QWidget* parent, const QStringList& files, const ExportDatasetDialog::Choice& choice)
{
    QProgressDialog progress(QObject::tr("正在导出数据集…"), QObject::tr("取消"), 0, files.size(), parent);
    progress.setWindowTitle(QObject::tr("导出数据集"));
    progress.setWindowModality(Qt::WindowModal);
    // Shows the dialog without the usual wait of four seconds.
    progress.setMinimumDuration(0);
    // With auto-close and auto-reset on, reaching the last count would hide the dialog while the
    // worker may still be busy.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);

    std::atomic<bool> cancelled {false};
    std::atomic<bool> countWaiting {false};
    ExchangeOptions options;
    options.line_width = choice.lineWidth;
    options.yolo_task = choice.task;
    // The count goes to the progress dialog as a call queued on this thread, one at a time:
    // a fast export does not flood the event loop with counts nobody sees.
    options.progress = [&](std::size_t count, std::size_t) {
        // exchange returns the former value: if a call is still queued, this count is skipped.
        // When 5 is waiting, 6 and 7 are dropped and the next count after the flag clears is
        // shown, so the bar may miss the final number.
        if (!countWaiting.exchange(true))
            QMetaObject::invokeMethod(
                &progress,
                [&progress, &countWaiting, count] {
                    // Cleared before setValue, which can process events for a modal dialog, so
                    // that a newer count can be queued meanwhile.
                    countWaiting = false;
                    progress.setValue(static_cast<int>(count));
                },
                Qt::QueuedConnection);
        // Returning false asks the export to stop; the flag is set by the dialog's canceled signal
        // below.
        return !cancelled.load();
    };

    ExchangeReport report;
    std::exception_ptr failure;
    QEventLoop loop;
    // The export's own pool, as the image loader has: its end is waited for before the locals go.
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    pool.start([&] {
        try {
            switch (choice.format) {
            case ExportDatasetDialog::Format::Coco:
                report = export_coco(files, choice.outDir, options);
                break;
            case ExportDatasetDialog::Format::Voc:
                report = export_voc(files, choice.outDir, options);
                break;
            case ExportDatasetDialog::Format::Yolo:
                report = export_yolo(files, choice.outDir, options);
                break;
            }
        } catch (...) {
            // An exception must not leave a pool thread, which would end the program; it is kept
            // and rethrown on the calling thread.
            failure = std::current_exception();
        }
        // Queued, so the quit also works when the export ends before loop.exec() has begun: it
        // waits in the event queue until the loop runs.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&] { cancelled = true; });
    loop.exec();
    // The quit is posted from inside the task, which may still be returning. Waiting here makes
    // report and failure complete before they are read and ends the use of the captured locals.
    pool.waitForDone();
    // Closing a QProgressDialog emits canceled too, which no longer matters as the worker has
    // ended. It comes before the rethrow, so the dialog is gone when the caller handles the error.
    progress.close();
    if (failure)
        std::rethrow_exception(failure);
    return report;
}

} // namespace markora
