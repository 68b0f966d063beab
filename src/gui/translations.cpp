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
    const QString code = QString::fromStdString(LangString("Main", "Language"));
    if (code.isEmpty())
        return {};
    auto translator = std::make_unique<QTranslator>();
    // "qtbase_bg.qm": the catalogue of Qt's widgets and dialogs.
    if (!translator->load(QLocale(code), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        translator->isEmpty())
        return {};
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return code;
}

} // namespace tarnix
