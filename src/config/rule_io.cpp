// The rule import/export dialog.
#include "config/rule_io.h"

namespace mk {

bool ShowRuleIO(QWidget* parent, int mode, const QString& kind, QString* text) {
    (void)parent;
    (void)mode;
    (void)kind;
    (void)text;
    return false;
}

}  // namespace mk
