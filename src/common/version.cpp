/*
 * Splits dotted version texts into their first four parts and compares them as numbers.
 * CompareVersion gets the parts from SplitVersion and checks each one with PartValue. If any part
 * of either text is not a decimal integer that fits an int, it compares the two whole texts as
 * strings instead.
 */
#include "common/version.h"

#include <limits>

namespace mk {

QStringList SplitVersion(const QString& version) {
    QStringList parts;
    // The added dot ends the last part: "2.6" becomes "2.6.", which yields "2" and "6", and then
    // the empty rest gives "0","0". In "1.2.3.4.5", the "5" is dropped.
    QString rest = version + QLatin1Char('.');
    for (int i = 0; i < 4; ++i) {
        if (rest.isEmpty()) {
            parts << QStringLiteral("0");
            continue;
        }
        const int dot = rest.indexOf(QLatin1Char('.'));
        parts << rest.left(dot);
        rest = rest.mid(dot + 1);
    }
    return parts;
}

namespace {

// A part is valid when it is a non-empty run of decimal digits that fits an int.
bool PartValue(const QString& part, int* value) {
    if (part.isEmpty()) return false;
    qint64 v = 0;
    for (QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        v = v * 10 + (c.unicode() - '0');
        // Checked after every digit, so v is at most INT_MAX before the next multiply and qint64
        // never overflows.
        if (v > std::numeric_limits<int>::max()) return false;
    }
    *value = int(v);
    return true;
}

}  // namespace

int CompareVersion(const QString& a, const QString& b) {
    const QStringList pa = SplitVersion(a);
    const QStringList pb = SplitVersion(b);
    int va[4], vb[4];
    bool valid = true;
    for (int i = 0; i < 4 && valid; ++i)
        valid = PartValue(pa[i], &va[i]) && PartValue(pb[i], &vb[i]);
    if (!valid) {
        // QString::compare is case-sensitive, so "2.x" against "2.X" gives 1.
        const int c = a.compare(b);
        return c > 0 ? 1 : (c < 0 ? -1 : 0);
    }
    for (int i = 0; i < 4; ++i) {
        if (va[i] > vb[i]) return 1;
        if (va[i] < vb[i]) return -1;
    }
    return 0;
}

}  // namespace mk
