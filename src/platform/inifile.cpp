#include "platform/inifile.h"

#include "platform/text.h"

#include <QFile>
#include <QSaveFile>

#include <cstdint>

namespace mk {

namespace {

// The file as lines, without their line breaks, plus what is needed to write it back
// in the same style. Each line keeps its bytes, so a write leaves the lines it does not
// change exactly as they were, even where they are not valid UTF-8.
struct IniText {
    QList<QByteArray> raw;
    QStringList lines;  // the same lines as text
    QString eol = QStringLiteral("\n");
    bool bom = false;

    void Set(qsizetype i, const QString& line) {
        lines[i] = line;
        raw[i] = line.toUtf8();
    }
    void Insert(qsizetype i, const QString& line) {
        lines.insert(i, line);
        raw.insert(i, line.toUtf8());
    }
    void Append(const QString& line) { Insert(lines.size(), line); }
};

IniText Load(const QString& path) {
    IniText t;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return t;
    QByteArray bytes = f.readAll();
    f.close();
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        t.bom = true;
        bytes.remove(0, 3);
    }
    if (bytes.contains("\r\n")) t.eol = QStringLiteral("\r\n");
    if (bytes.isEmpty()) return t;
    t.raw = bytes.split('\n');
    if (t.raw.last().isEmpty()) t.raw.removeLast();  // the final line break
    for (QByteArray& l : t.raw) {
        if (l.endsWith('\r')) l.chop(1);
        t.lines << QString::fromUtf8(l);
    }
    return t;
}

enum class LineKind { Other, Section, Key };

struct Line {
    LineKind kind = LineKind::Other;
    QString name;   // section or key name
    QString value;  // key value
};

Line Classify(const QString& raw) {
    Line l;
    const QString s = TrimW(raw);
    if (s.isEmpty() || s.startsWith(QLatin1Char(';'))) return l;
    if (s.startsWith(QLatin1Char('['))) {
        qsizetype end = s.indexOf(QLatin1Char(']'));
        if (end < 0) end = s.size();
        l.kind = LineKind::Section;
        l.name = TrimW(QStringView(s).mid(1, end - 1));
        return l;
    }
    const qsizetype eq = s.indexOf(QLatin1Char('='));
    if (eq < 0) return l;
    l.kind = LineKind::Key;
    l.name = TrimW(QStringView(s).left(eq));
    l.value = TrimW(QStringView(s).mid(eq + 1));
    return l;
}

// Where a key lives in the file: the line of the first section of that name (-1 when
// there is none), the line of the key inside it (-1 when absent) and the last
// non-blank line of the section (where a new key goes).
struct Found {
    qsizetype section = -1;
    qsizetype key = -1;
    qsizetype sectionEnd = -1;
    QString keyName;
    QString value;
};

Found Find(const IniText& t, const QString& section, const QString& key) {
    Found f;
    const QString sec = TrimW(section);
    const QString k = TrimW(key);
    bool inside = false;
    for (qsizetype i = 0; i < t.lines.size(); ++i) {
        const Line l = Classify(t.lines[i]);
        if (l.kind == LineKind::Section) {
            if (inside) break;  // left the first matching section
            if (EqualsNoCaseW(l.name, sec)) {
                inside = true;
                f.section = i;
                f.sectionEnd = i;
            }
            continue;
        }
        if (!inside) continue;
        if (!IsBlankW(t.lines[i])) f.sectionEnd = i;
        if (l.kind == LineKind::Key && f.key < 0 && EqualsNoCaseW(l.name, k)) {
            f.key = i;
            f.keyName = l.name;
            f.value = l.value;
        }
    }
    return f;
}

bool ParseDecimal(const QString& text, int* out) {
    const QString s = TrimW(text);
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
    }
    if (i >= s.size()) return false;
    qint64 v = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
        if (v > qint64(INT32_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *out = int(v);
    return true;
}

}  // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const IniText t = Load(path_);
    const Found f = Find(t, section, key);
    return f.key >= 0 ? f.value : def;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    const IniText t = Load(path_);
    const Found f = Find(t, section, key);
    int v = def;
    if (f.key >= 0 && ParseDecimal(f.value, &v)) return v;
    return def;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const {
    const IniText t = Load(path_);
    return Find(t, section, key).key >= 0;
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    IniText t = Load(path_);
    QString v = value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString sec = TrimW(section);
    const QString k = TrimW(key);
    const Found f = Find(t, sec, k);
    if (f.key >= 0) {
        t.Set(f.key, f.keyName + QLatin1Char('=') + v);
    } else if (f.section >= 0) {
        t.Insert(f.sectionEnd + 1, k + QLatin1Char('=') + v);
    } else {
        if (!t.lines.isEmpty() && !IsBlankW(t.lines.last())) t.Append(QString());
        t.Append(QLatin1Char('[') + sec + QLatin1Char(']'));
        t.Append(k + QLatin1Char('=') + v);
    }

    QByteArray out;
    if (t.bom) out = "\xEF\xBB\xBF";
    const QByteArray eol = t.eol.toLatin1();
    for (const QByteArray& line : t.raw) out += line + eol;

    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(out) != out.size()) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

bool IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
}

}  // namespace mk
