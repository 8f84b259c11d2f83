// What the shortcut dialogs count as shared keys, and how they show menu texts.
#include "widgets/shortcut_entry.h"

#include <gtest/gtest.h>

namespace markora {
namespace {

TEST(ShortcutEntry, KeysCollideWhenEqualOrWhenOneStartsTheOther)
{
    const struct
    {
        const char* a;
        const char* b;
        bool collide;
    } cases[] = {
        {"Ctrl+S", "Ctrl+S", true},
        {"Ctrl+K", "Ctrl+K, Ctrl+C", true}, // after Ctrl+K Qt cannot tell which is meant
        {"Ctrl+K, Ctrl+C", "Ctrl+K", true},
        {"Ctrl+K, Ctrl+C", "Ctrl+K, Ctrl+D", false},
        {"Ctrl+S", "Ctrl+Shift+S", false},
        {"D", "Shift+D", false},
        {"", "Ctrl+S", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            keysCollide(QKeySequence(QString::fromLatin1(c.a)), QKeySequence(QString::fromLatin1(c.b))), c.collide)
            << c.a << " / " << c.b;
}

TEST(ShortcutEntry, MenuTextsLoseTheirMnemonicsAndJoinTheirLines)
{
    const struct
    {
        const char* menu;
        const char* shown;
    } cases[] = {
        {"&打开\n文件夹", "打开文件夹"},
        {"Open\nDir", "Open Dir"},
        {"Save &As", "Save As"},
        {"Fish && Chips", "Fish & Chips"},
        {"放&大", "放大"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(commandText(QString::fromUtf8(c.menu)), QString::fromUtf8(c.shown)) << c.menu;
}

} // namespace
} // namespace markora
