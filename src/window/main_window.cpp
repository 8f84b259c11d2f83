#include "window/main_window.h"

// Minimal frame so the executable links; the full construction replaces this.
namespace markora {

MainWindow::MainWindow(std::optional<Json>, const QString&, const QString&, const QString&,
                       const QString&, QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("markora"));
}

MainWindow::~MainWindow() = default;

} // namespace markora
