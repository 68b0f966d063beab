#include "gui/translations.hpp"

#include "core/config/lang.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace tarnix {

QString ApplyQtTranslations() {
    static std::unique_ptr<QTranslator> installed;
    if (installed != nullptr) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    const QString code = QString::fromStdString(LanguageCode());
    if (code.isEmpty())
        return {};
    // "qtbase_bg.qm", the catalogue of Qt's widgets and dialogs: beside the
    // program where it brings its own (the Windows zip and setup), else in
    // Qt's folder of translations (Debian's qt6-translations-l10n).
    const QString folders[] = {QCoreApplication::applicationDirPath() + "/translations",
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(QLocale(code), QStringLiteral("qtbase"), QStringLiteral("_"),
                              folder) ||
            translator->isEmpty())
            continue;
        QCoreApplication::installTranslator(translator.get());
        installed = std::move(translator);
        return code;
    }
    return {};
}

} // namespace tarnix
