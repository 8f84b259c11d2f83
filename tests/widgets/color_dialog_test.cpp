/*
 * Checks the colour dialog by driving it as a user would: a handler is queued first, then the
 * blocking getColor call opens the dialog and the handler clicks its buttons from inside that
 * call.
 */
#include "widgets/color_dialog.h"

#include "support/modal.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace markora {
namespace {

TEST(ColorDialog, HasAlphaAndRestoreDefaults)
{
    ColorDialog dialog;
    EXPECT_TRUE(dialog.testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_TRUE(dialog.testOption(QColorDialog::DontUseNativeDialog));
    ASSERT_NE(dialog.bb, nullptr);
    EXPECT_NE(dialog.bb->button(QDialogButtonBox::RestoreDefaults), nullptr);
    EXPECT_FALSE(dialog.default_.has_value());
}

TEST(ColorDialog, RestoreDefaultsShowsTheDefaultAndKeepsTheDialogOpen)
{
    ColorDialog dialog;
    // Must be queued before getColor, which does not return until the handler has closed the
    // dialog with Ok or Cancel.
    test::answerNextModal([](QWidget* modal) {
        auto* d = qobject_cast<ColorDialog*>(modal);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Line colour"));
        EXPECT_EQ(d->currentColor(), QColor(10, 20, 30, 40));
        QTest::mouseClick(d->bb->button(QDialogButtonBox::RestoreDefaults), Qt::LeftButton);
        // Restoring only swaps the shown colour, here (10, 20, 30, 40) for (0, 255, 0, 128); Ok is
        // still needed to return it.
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->currentColor(), QColor(0, 255, 0, 128));
        QTest::mouseClick(d->bb->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    const auto chosen = dialog.getColor(QColor(10, 20, 30, 40), QStringLiteral("Line colour"), QColor(0, 255, 0, 128));
    ASSERT_TRUE(test::lastModalAnswered());
    EXPECT_EQ(chosen, QColor(0, 255, 0, 128));

    test::answerNextModal([](QWidget* modal) {
        auto* d = qobject_cast<ColorDialog*>(modal);
        QTest::mouseClick(d->bb->button(QDialogButtonBox::RestoreDefaults), Qt::LeftButton);
        // Without a default argument the button leaves the initial colour, so the green default of
        // the previous call must not linger in the reused dialog.
        EXPECT_EQ(d->currentColor(), QColor(1, 2, 3));
        QTest::mouseClick(d->bb->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.getColor(QColor(1, 2, 3)), std::nullopt);
}

} // namespace
} // namespace markora
