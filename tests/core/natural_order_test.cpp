// The natural order made from collation keys is exactly the order Qt's collator gives when it
// compares the names themselves, in several languages, for short lists and for lists long
// enough to be keyed on several threads.
#include "core/natural_order.h"

#include <QCollator>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace markora {
namespace {

/// The reference: Qt's collator in numeric, case-insensitive mode comparing whole names, ties
/// by code points.
std::vector<QString> sortedByCollator(std::vector<QString> names, const QLocale& wanted)
{
    // The C locale is collated as US English here, so natural_order must make the same
    // substitution for the QLocale::c() entry to match.
    const QLocale locale = wanted.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : wanted;
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that differ only in case compare as 0 and fall to the second rule: "A.png" goes before
    // "a.png" because 'A' has the lower code. Only identical names remain tied, and swapping those
    // cannot be seen in the result.
    std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        const int c = collator.compare(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

// natural_order returns positions in the list, not names. Mapping them back lets duplicates such
// as the two "img2.png" stand for each other, while a lost position still shows as a shorter list.
std::vector<QString> sortedByKeys(const std::vector<QString>& names, const QLocale& locale)
{
    std::vector<QString> sorted;
    for (const int i : natural_order(names, locale))
        sorted.push_back(names[static_cast<size_t>(i)]);
    return sorted;
}

// The languages disagree on the same letters: Swedish puts ä and ö after z, German sorts them with
// a and o. A key made for the wrong language therefore shows.
const QLocale kLocales[] = {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Chinese, QLocale::China),
    QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Swedish, QLocale::Sweden), QLocale::c()};

TEST(NaturalOrderTest, KeysGiveTheCollatorsOrderInEveryLanguage)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> names;
    };
    // In the second case the text shared by all names is "/d/img1", which ends inside the number
    // of "/d/img10.png". Dropping all of it before making keys would leave "0.png" and lose the
    // number's value.
    const Case cases[] = {
        {"digit runs and case",
            {"img10.png", "img2.png", "IMG3.png", "img1.png", "b.png", "A.png", "a.png", "img02b.png", "img002.png",
                "img2.png"}},
        {"one folder shared, cut inside a number",
            {"/d/img1.png", "/d/img10.png", "/d/img100.png", "/d/img1/x.png", "/d/img1 x.png", "/d/img1-x.png",
                "/d/img1_x.png", "/d/img1.x.png"}},
        {"folders against names", {"/r/a/b.png", "/r/a b.png", "/r/a-b.png", "/r/ab.png", "/r/a.png", "/r/a/a.png"}},
        {"accents, letters of other languages",
            {"/r/Äpfel.png", "/r/apfel.png", "/r/Zebra.png", "/r/öl.png", "/r/ol.png", "/r/åsa.png", "/r/ésa.png",
                "/r/esa.png"}},
        {"Chinese and signs beyond the first plane",
            {"/图片/中国.png", "/图片/北京.png", "/图片/上海2.png", "/图片/上海10.png", "/图片/😀.png", "/图片/a😀.png",
                "/图片/阿.png"}},
        {"no shared folder", {"b/1.png", "a/2.png", "1.png", "/abs.png", "", "~x.png"}},
        {"Chinese among Latin",
            {"/i/猫 01.png", "/i/b.jpg.png", "/i/frame0.png", "/i/mao.png", "/i/Zoo.png", "/i/阿2.png", "/i/a.png"}},
        {"one name", {"/only/one.png"}},
    };
    for (const QLocale& locale : kLocales) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " in " + locale.name().toStdString());
            std::vector<QString> names;
            for (const char* name : c.names)
                names.push_back(QString::fromUtf8(name));
            EXPECT_EQ(sortedByKeys(names, locale), sortedByCollator(names, locale));
        }
    }
    // An empty list has no first name to take a shared folder from, and must give an empty order.
    EXPECT_TRUE(natural_order({}).empty());
}

TEST(NaturalOrderTest, ALongListKeyedOnSeveralThreadsKeepsTheOrder)
{
    // Enough names for three threads, from parts that collide often: equal keys, numbers of
    // several lengths, case, a few non-ASCII letters.
    const char* stems[] = {"img", "IMG", "Img", "frame", "Bild", "图片", "äpfel", "apfel"};
    const char* folders[] = {"set1/", "set10/", "Set2/", "set2/part1/", "set2 b/", ""};
    // The generator is seeded with a constant, so its sequence of numbers repeats from run to run.
    std::mt19937 random(11);
    std::vector<QString> names;
    for (int i = 0; i < 61000; ++i) {
        // The width runs from 0 to 4 and only pads: 7 at width 3 becomes "007", while 2999 at
        // width 2 stays whole. Equal numbers thus appear with different counts of leading zeros.
        const QString number = QString::number(random() % 3000).rightJustified(static_cast<int>(random() % 5), '0');
        names.push_back(QStringLiteral("/data/images/%1%2%3.%4")
                            .arg(QString::fromUtf8(folders[random() % 6]), QString::fromUtf8(stems[random() % 8]),
                                number, random() % 2 ? QStringLiteral("png") : QStringLiteral("JPG")));
    }
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Both sides start from the same list, so the thread count may change how keys are made but
    // not one position in the sorted names.
    EXPECT_EQ(sortedByKeys(names, english), sortedByCollator(names, english));
}

} // namespace
} // namespace markora
