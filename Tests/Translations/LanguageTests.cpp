// Run once per locale, as the suite registers it: the windows and the notification speak the
// language the environment asks for, and English exactly as it always read under C.
#include "PlenwickCore/ExportSummary.hpp"
#include "QtTestSupport.hpp"
#include "SettingsForm.hpp"
#include "SettingsWindow.hpp"
#include "ShareTexts.hpp"
#include "ShareWindow.hpp"
#include "SpecsModel.hpp"
#include "TestSupport.hpp"
#include "UserLanguage.hpp"

#include <clocale>
#include <cstdlib>
#include <ostream>
#include <string>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace plenwick;

// Failures show the texts, not their bytes.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// What one language says in the places a person reads it.
struct Words {
    // Matched against PLENWICK_TEST_LANGUAGE and used in the screenshot file names.
    std::string language;
    QString exportPhotosCommand;
    QString reveal;
    QString reset;
    QString deniedStatus;
    QString longestEdge;
    QString shareLabel;
    // The share label followed by the count, as showProgress(37, 120) shows it.
    QString progress;
    // The body for a summary of one export, against three in exportedSeveral.
    QString exportedOne;
    QString exportedSeveral;
    // A failed share's body, with what was exported beside it and what was skipped.
    QString failedWithSkipped;
    // The body for two exports with the nudge asked for.
    QString nudged;
};

const Words languages[] = {
    {"en", "Export Photos…", "Show in File Manager", "Reset to defaults",
     "unavailable (no notification service is running)", "Longest edge",
     "Exporting for Instagram, Threads and Facebook…",
     "Exporting for Instagram, Threads and Facebook… 37 of 120", "Exported 1 photo to Socials",
     "Exported 3 photos to Socials",
     "Plenwick failed on a.png: not a readable image (2 exported), 1 items skipped",
     "Exported 2 photos to Socials · Update available: open Plenwick"},
    {"de", "Fotos exportieren…", "Im Dateimanager zeigen", "Standard wiederherstellen",
     "nicht verfügbar (kein Benachrichtigungsdienst läuft)", "Längste Kante",
     "Exportieren für Instagram, Threads und Facebook…",
     "Exportieren für Instagram, Threads und Facebook… 37 von 120",
     "1 Foto nach Socials exportiert", "3 Fotos nach Socials exportiert",
     "Plenwick scheiterte an a.png: kein lesbares Bild (2 exportiert), 1 Element übersprungen",
     "2 Fotos nach Socials exportiert · Update verfügbar: Plenwick öffnen"},
    {"fr", "Exporter des photos…", "Afficher le dossier", "Réinitialiser",
     "indisponibles (aucun service de notifications actif)", "Côté le plus long",
     "Exportation pour Instagram, Threads et Facebook…",
     "Exportation pour Instagram, Threads et Facebook… 37 sur 120", "1 photo exportée dans Socials",
     "3 photos exportées dans Socials",
     "Échec de Plenwick sur a.png\u00a0: image illisible (2 exportées), 1 élément ignoré",
     "2 photos exportées dans Socials · Mise à jour disponible\u00a0: ouvrez Plenwick"},
    {"es", "Exportar fotos…", "Mostrar en el gestor de archivos", "Restablecer",
     "no disponibles (no hay ningún servicio de notificaciones en marcha)", "Lado más largo",
     "Exportando para Instagram, Threads y Facebook…",
     "Exportando para Instagram, Threads y Facebook… 37 de 120", "1 foto exportada a Socials",
     "3 fotos exportadas a Socials",
     "Plenwick falló con a.png: no es una imagen legible (2 exportadas), 1 elemento omitido",
     "2 fotos exportadas a Socials · Actualización disponible: abre Plenwick"},
};

// The words of the language this run was started for, with the translations installed.
const Words& expected() {
    // A function-local static, so the lookup and UserLanguage::install run once per process, in
    // the first test that asks.
    static const Words& words = [&]() -> const Words& {
        const char* asked = std::getenv("PLENWICK_TEST_LANGUAGE");
        QApplication& application = test::application();
        UserLanguage::install(application);
        for (const Words& words : languages)
            if (asked && words.language == asked)
                return words;
        // An unset or unknown language fails that first test and compares with English, so the
        // other tests still run.
        ADD_FAILURE() << "PLENWICK_TEST_LANGUAGE names none of en, de, fr, es";
        return languages[0];
    }();
    return words;
}

// Every text of the window fits the place it was given: nothing is cut off.
void expectNothingClipped(QWidget& window) {
    for (auto* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->text().isEmpty())
            continue;
        SCOPED_TRACE(label->text().toStdString());
        // A wrapped label fits when its height reaches what its current width needs; an unwrapped
        // one when its contents rectangle is as wide as the text's advance in its own font.
        if (label->wordWrap())
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        else
            EXPECT_GE(label->contentsRect().width(),
                      label->fontMetrics().horizontalAdvance(label->text()));
    }
    for (auto* button : window.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&window))
            continue;
        SCOPED_TRACE(button->text().toStdString());
        // A button narrower than its size hint would cut its text.
        EXPECT_GE(button->width(), button->sizeHint().width());
    }
    for (auto* box : window.findChildren<QGroupBox*>()) {
        if (!box->isVisibleTo(&window) || box->title().isEmpty())
            continue;
        SCOPED_TRACE(box->title().toStdString());
        // The minimum size hint of a group box covers its title, so a narrower box cuts it.
        EXPECT_GE(box->width(), box->minimumSizeHint().width());
    }
}

class InTheDesktopsLanguage : public testing::Test {
protected:
    // The application exists before the account and share environment are set up in m_environment,
    // with m_folder as the account's place.
    void SetUp() override {
        test::application();
        test::ownAccount(m_environment, m_folder.path());
        test::sharesWithoutDisplay(m_environment);
    }

    test::TemporaryFolder m_folder;
    // Declared after m_folder, so it is destroyed before the folder whose path it was given.
    test::ScopedEnvironment m_environment;
};

TEST_F(InTheDesktopsLanguage, TheSettingsWindowFitsItsWords) {
    const Words& words = expected();
    SettingsWindow app;
    app.show();
    QMainWindow& window = app.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Without a session bus the status is the longest there is.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app.content().model().notificationStatus() == SpecsModel::denied; }, 10000));
    // The new status lays the window out anew, one widget up per posted event.
    for (int round = 0; round < 10; ++round)
        QApplication::processEvents();

    // The title stays the same in every language.
    EXPECT_EQ(window.windowTitle(), "Plenwick");
    EXPECT_EQ(app.exportPhotosCommand().text(), words.exportPhotosCommand);
    EXPECT_EQ(app.content().findChild<QAbstractButton*>("reveal")->text(), words.reveal);
    EXPECT_EQ(app.content().findChild<QAbstractButton*>("reset")->text(), words.reset);
    EXPECT_EQ(app.content().findChild<QLabel*>("status")->text(), words.deniedStatus);
    // The second entry of the rule box, index 1.
    EXPECT_EQ(app.content().findChild<QComboBox*>("rule")->itemText(1), words.longestEdge);
    // The form keeps its width in every language; the words fit into it.
    EXPECT_EQ(app.content().width(), SettingsForm::formWidth);
    expectNothingClipped(window);
    // The screenshot's path is printed, one per language, from the name given here.
    std::cout << "screenshot: " << test::saveScreenshot(window, "settings-window-" + words.language)
              << "\n";
}

TEST_F(InTheDesktopsLanguage, TheShareWindowCountsInWords) {
    const Words& words = expected();
    // The callback does nothing; only the texts matter here.
    ShareWindow window([] {});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.label()->text(), words.shareLabel);
    window.showProgress(37, 120);
    // Lets the label take the progress text before it is read.
    QApplication::processEvents();
    EXPECT_EQ(window.label()->text(), words.progress);
    expectNothingClipped(window);
    std::cout << "screenshot: " << test::saveScreenshot(window, "share-window-" + words.language)
              << "\n";
}

TEST_F(InTheDesktopsLanguage, TheNotificationBodyCountsInWords) {
    const Words& words = expected();
    // Like the window title, the notification title stays untranslated.
    EXPECT_EQ(ShareTexts::title(), "Plenwick");
    const struct {
        ExportSummary summary;
        bool nudged;
        QString body;
    } cases[] = {
        {{1, std::nullopt, 0}, false, words.exportedOne},
        {{3, std::nullopt, 0}, false, words.exportedSeveral},
        {{2, ExportFailure{"/in/a.png", ExportError::unreadable("/in/a.png")}, 1},
         false,
         words.failedWithSkipped},
        {{2, std::nullopt, 0}, true, words.nudged},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShareTexts::body(c.summary, c.nudged), c.body);
}

} // namespace
