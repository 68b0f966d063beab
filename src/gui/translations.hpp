// Qt's own texts (the save dialog, the folder browser, the buttons of a
// message box) in the window's language: Qt's translation catalogues
// (Debian's qt6-translations-l10n) chosen by the "Language" code of the
// language file.
#pragma once

#include <QString>

namespace tarnix {

// The translation of Qt's texts for the current language file, loaded from
// Qt's translations folder in place of the one before; none when the folder
// has no catalogue of that language (English needs none). The code of the
// language in use, empty when none is loaded. GUI thread.
QString ApplyQtTranslations();

} // namespace tarnix
