#pragma once
// The rule import/export dialog: shows a rule text to copy or save, or takes one
// pasted or loaded from a file and stores the rules it holds.
#include <QString>

class QWidget;

namespace mk {

// Opens the import/export dialog. mode picks export (text filled in, read-only) or
// import; kind names the rule table ("cj", "mg", "post", "plan"). In export mode *text
// holds the text to show; in import mode the accepted text is returned in *text.
// True when the dialog was confirmed.
bool ShowRuleIO(QWidget* parent, int mode, const QString& kind, QString* text);

}  // namespace mk
