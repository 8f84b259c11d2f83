#pragma once
// The order a file manager lists names in: runs of digits by value, letters without regard to
// case, by the rules of the user's language (the C locale takes English rules, which have some).
// Each name's collation key is made once, on several threads for a long list, and the keys are
// then compared as bytes: sorting a million paths compares keys twenty million times, and a
// collator comparing the names themselves each time is what made such a sort take seconds.
#include <QLocale>
#include <QString>

#include <vector>

namespace markora {

/// The positions of `names` in natural order (equal names to the collator keep the order of
/// their code points, then their positions), for the language of `locale`.
std::vector<int> natural_order(const std::vector<QString>& names, const QLocale& locale = QLocale());

} // namespace markora
