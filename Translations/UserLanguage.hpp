#pragma once

class QCoreApplication;

namespace plenwick {

// The language the programs speak: the first of the desktop's languages (LANGUAGE, LC_MESSAGES,
// LANG, as Qt reads them) that Plenwick has, else English.
namespace UserLanguage {

// Installs the translations into `application`, which owns them from then on: Plenwick's own
// and the toolkit's, for its dialogs' buttons. English always comes first, for its plural forms
// and for any language the desktop asks for that Plenwick lacks.
void install(QCoreApplication& application);

} // namespace UserLanguage

} // namespace plenwick
