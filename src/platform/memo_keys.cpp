// The memo Tab rule: an application event filter sets tabChangesFocus on each memo as it
// is polished (before it is first shown, so before it can take the focus). Properties
// and class names are read through the meta-object, so no widget header is needed.
#include "platform/memo_keys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVariant>

namespace mk {

namespace {

class MemoTabRule : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Polish && (o->inherits("QPlainTextEdit") || o->inherits("QTextEdit")))
            o->setProperty("tabChangesFocus", true);
        return false;
    }
};

}  // namespace

void InstallMemoTabRule() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app && app->inherits("QApplication")) app->installEventFilter(new MemoTabRule(app));
}

}  // namespace mk
