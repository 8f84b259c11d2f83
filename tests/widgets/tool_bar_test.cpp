/*
 * Checks the tool bar and the zoom box as separate widgets, without a main window. The first test
 * fills a bar through the shared action helpers and then inspects the child widgets and layout
 * that result. The second reads the zoom box's defaults straight after construction and needs no
 * event loop.
 */
#include "widgets/qt_helpers.h"
#include "widgets/tool_bar.h"
#include "widgets/zoom_widget.h"

#include <QAction>
#include <QFontMetrics>
#include <QLayout>
#include <QToolButton>
#include <QWidgetAction>

#include <gtest/gtest.h>

namespace markora {
namespace {

TEST(ToolBar, PlainActionsBecomeCentredToolButtonsAndWidgetActionsKeepTheirWidget)
{
    ToolBar bar(QStringLiteral("Tools"));
    EXPECT_EQ(bar.windowTitle(), QStringLiteral("Tools"));
    EXPECT_EQ(bar.layout()->spacing(), 0);
    EXPECT_TRUE(bar.windowFlags() & Qt::FramelessWindowHint);
    bar.setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

    QAction* open = newAction(&bar, QStringLiteral("&Open"), {}, {}, QStringLiteral("open"));
    auto* zoom = new ZoomWidget;
    auto* zoomAction = new QWidgetAction(&bar);
    zoomAction->setDefaultWidget(zoom);
    // The null entry in the list stands for a separator, which is why exactly one is counted at
    // the end.
    addActions(&bar, {open, nullptr, zoomAction});

    const QList<QToolButton*> buttons = bar.findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
    QToolButton* openButton = nullptr;
    // Buttons are matched by default action, not by position, since the bar may own other direct
    // QToolButton children, such as its overflow button.
    for (QToolButton* b : buttons)
        if (b->defaultAction() == open)
            openButton = b;
    ASSERT_NE(openButton, nullptr);
    EXPECT_EQ(openButton->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(zoom->parentWidget(), &bar);

    QLayout* layout = bar.layout();
    bool sawButton = false;
    for (int i = 0; i < layout->count(); ++i) {
        if (qobject_cast<QToolButton*>(layout->itemAt(i)->widget()) == openButton) {
            EXPECT_EQ(layout->itemAt(i)->alignment(), Qt::AlignCenter);
            sawButton = true;
        }
    }
    EXPECT_TRUE(sawButton);
    // The separator sits between the button and the zoom box.
    int separators = 0;
    for (QAction* a : bar.actions())
        separators += a->isSeparator();
    EXPECT_EQ(separators, 1);
}

TEST(ZoomWidget, SettingsAndMinimumWidth)
{
    ZoomWidget zoom;
    EXPECT_EQ(zoom.value(), 100);
    EXPECT_EQ(zoom.minimum(), 1);
    EXPECT_EQ(zoom.maximum(), 1000);
    EXPECT_EQ(zoom.suffix(), QStringLiteral(" %"));
    EXPECT_EQ(zoom.buttonSymbols(), QAbstractSpinBox::NoButtons);
    EXPECT_EQ(zoom.toolTip(), QStringLiteral("Zoom Level"));
    EXPECT_EQ(zoom.statusTip(), QStringLiteral("Zoom Level"));
    EXPECT_EQ(zoom.alignment(), Qt::AlignCenter);
    // The width hint is tied to the digits of the maximum, 1000, without the " %" suffix.
    EXPECT_EQ(zoom.minimumSizeHint().width(), zoom.fontMetrics().horizontalAdvance(QStringLiteral("1000")));

    // A start value above the maximum is clamped: 5000 becomes 1000.
    ZoomWidget clamped(5000);
    EXPECT_EQ(clamped.value(), 1000);
}

} // namespace
} // namespace markora
