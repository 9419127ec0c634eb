#include "UserLanguage.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace plenwick {

namespace {

// Built into the programs, so that they find their words wherever they are installed or run.
const QString ownTranslations = QStringLiteral(":/translations");

void installFirstOf(QCoreApplication& application, const QLocale& locale, const QString& name,
                    const QString& folder) {
    auto* translator = new QTranslator(&application);
    if (translator->load(locale, name, QStringLiteral("_"), folder))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

void UserLanguage::install(QCoreApplication& application) {
    // Translators installed later are asked first.
    installFirstOf(application, QLocale(QLocale::English), QStringLiteral("plenwick"),
                   ownTranslations);
    const QLocale desktop = QLocale::system();
    installFirstOf(application, desktop, QStringLiteral("qtbase"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    installFirstOf(application, desktop, QStringLiteral("plenwick"), ownTranslations);
}

} // namespace plenwick
