// The date and time field rule: one application event filter, so no window has to set it
// on its own fields.
#include "config/date_fields.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

namespace mk {

namespace {

class DateFieldRule : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            auto* field = qobject_cast<QDateTimeEdit*>(o);
            if (field && static_cast<QKeyEvent*>(e)->matches(QKeySequence::SelectAll)) {
                field->setSelectedSection(field->sectionAt(0));
                return true;
            }
        } else if (e->type() == QEvent::MouseButtonRelease) {
            // The press has put the caret into a part; a drag has selected some text.
            auto* line = qobject_cast<QLineEdit*>(o);
            auto* field = line ? qobject_cast<QDateTimeEdit*>(line->parentWidget()) : nullptr;
            if (field && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton && !line->hasSelectedText())
                field->setSelectedSection(field->currentSection());
        }
        return false;
    }
};

}  // namespace

void InstallDateFieldRule() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->installEventFilter(new DateFieldRule(app));
}

}  // namespace mk
