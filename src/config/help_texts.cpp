// Lookups shared by the help tables of the rule editors.
#include "config/help_texts.h"

namespace mk {

HelpText FindHelpText(const std::vector<HelpRow>& rows, const QString& icon, const QStringList& closingBlock) {
    for (const HelpRow& r : rows)
        if (icon == QLatin1String(r.icon)) {
            QStringList lines = r.lines;
            if (r.withTags) lines += closingBlock;
            return {r.caption, lines.join(QStringLiteral("\r\n"))};
        }
    return {};
}

QStringList HelpIcons(const std::vector<HelpRow>& rows) {
    QStringList icons;
    for (const HelpRow& r : rows) icons << QLatin1String(r.icon);
    return icons;
}

}  // namespace mk
