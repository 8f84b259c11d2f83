#pragma once
// Which language the interface speaks. The program's own texts are mostly Chinese; every
// language, Chinese included, comes from a Qt translation file (NAME.qm) in the `translate`
// folder beside the executable, or in an installation in PREFIX/share/markora/translate, and
// Qt's own dialogs and buttons from Qt's translations.
#include "core/json.h"

#include <QString>
#include <QStringList>

class QTranslator;

namespace markora {

/// The values the `language` configuration key accepts besides null and empty text (which
/// mean: follow the system).
inline const QStringList INTERFACE_LANGUAGES {QStringLiteral("zh_CN"), QStringLiteral("en")};

/// The language of the program's own texts, which needs no translation file.
inline const QString OWN_LANGUAGE = QStringLiteral("zh_CN");

/// The `translate` folder beside the running executable when there is one (a build tree), else
/// the installed one in the data folder of the executable's prefix.
QString translationsDir();

/// The system's preferred interface languages, most preferred first ("en-US"); none under the
/// C or POSIX locale, which names no language.
QStringList systemInterfaceLanguages();

/// Loads into `translator` the translation that `language` (the configuration value) asks for,
/// or, when it asks for none, the first of the system's preferred `systemLanguages` (as
/// QLocale::uiLanguages gives them, "en-US") that is Chinese or has a translation file in
/// `dir`; Chinese (and a system that names no known language) loads zh_CN.qm, which puts the
/// texts the program writes in English into Chinese. Returns the name of the loaded file ("en",
/// "zh_CN"), or empty text when the program's own texts stay. A missing file is no error.
QString loadInterfaceTranslation(
    QTranslator& translator, const Json& language, const QString& dir, const QStringList& systemLanguages);

/// Loads into `translator` Qt's own translation (standard buttons and dialogs) for `language`
/// ("zh_CN") from Qt's translation folder; false when there is none, as for English.
bool loadQtTranslation(QTranslator& translator, const QString& language);

} // namespace markora
