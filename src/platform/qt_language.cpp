// Qt's zh_CN translations installed at start.
#include "platform/qt_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace mk {

QTranslator* InstallQtChineseTranslations() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return nullptr;
    const QString dirs[] = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                            QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
    auto* translator = new QTranslator(app);
    for (const QString& dir : dirs) {
        // qt_zh_CN names the module catalogues (qtbase_zh_CN, ...) it is made of.
        if (translator->load(QStringLiteral("qt_zh_CN"), dir) && QCoreApplication::installTranslator(translator))
            return translator;
    }
    delete translator;
    return nullptr;
}

}  // namespace mk
