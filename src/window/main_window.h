#pragma once
// The application window. One class; its handlers live in main_window_<concern>.cpp and
// the sections below follow the same split, so a handler's room is found from its concern.
#include "core/json.h"
#include "core/shape.h"

#include <QMainWindow>
#include <QString>

#include <optional>

namespace markora {

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int FIT_WINDOW = 0;
    static constexpr int FIT_WIDTH = 1;
    static constexpr int MANUAL_ZOOM = 2;

    /// Without a configuration the defaults alone are used. `output` is deprecated (output_file).
    explicit MainWindow(std::optional<Json> config = std::nullopt,
                        const QString& filename = QString(),
                        const QString& output = QString(),
                        const QString& output_file = QString(),
                        const QString& output_dir = QString(),
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- Frame (main_window.cpp) ----

    // ---- Actions, menus and modes (main_window_actions.cpp) ----

    // ---- Opening files (main_window_open.cpp) ----

    // ---- Saving and the dirty state (main_window_save.cpp) ----

    // ---- Image list and navigation (main_window_files.cpp) ----

    // ---- Labelling shapes and label colours (main_window_labels.cpp) ----

    // ---- Zoom, scroll and brightness (main_window_view.cpp) ----

    // ---- Selection and shape commands (main_window_shapes.cpp) ----
};

} // namespace markora
