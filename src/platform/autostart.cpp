// XDG autostart entries for start at logon.
#include "platform/autostart.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace mk {

namespace {

// A relative XDG_CONFIG_HOME is treated like an unset one, so the folder is always absolute and
// falls back to ~/.config/autostart.
QString AutostartFolder() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

}  // namespace

QString AutostartFilePath(const QString& programFile) {
    const QFileInfo fi(programFile);
    // canonicalPath resolves symbolic links and is empty when the file does not exist, so
    // absolutePath is the fallback. Only the folder is hashed, so two program files in one folder
    // share an entry.
    QString folder = fi.canonicalPath();
    if (folder.isEmpty()) folder = fi.absolutePath();
    // The first 16 hex digits of SHA-256 of the folder give a stable name per folder, e.g.
    // "morvelkin-" + 16 hex digits + ".desktop".
    const QByteArray h = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return AutostartFolder() + QStringLiteral("/morvelkin-") + QString::fromLatin1(h) + QStringLiteral(".desktop");
}

QString DesktopExecArgument(const QString& arg) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument is quoted so it still counts as one, empty argument.
    bool quote = arg.isEmpty();
    for (QChar c : arg)
        if (reserved.contains(c)) quote = true;
    QString a;
    if (quote) {
        a += QLatin1Char('"');
        for (QChar c : arg) {
            // Inside double quotes only these four characters take a backslash.
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') a += QLatin1Char('\\');
            a += c;
        }
        a += QLatin1Char('"');
    } else {
        a = arg;
    }
    a.replace(QLatin1String("%"), QLatin1String("%%"));
    // String escapes of the file come last: a backslash is written twice.
    a.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return a;
}

bool SetStartAtLogon(bool on, const QString& programFile, QString* error) {
    const QString path = AutostartFilePath(programFile);
    // Every failure reports the same thing, the entry's path, and only when error is given.
    auto fail = [&] {
        if (error) *error = path;
        return false;
    };
    if (!on) {
        if (!QFileInfo::exists(path)) return true;
        return QFile::remove(path) ? true : fail();
    }
    const QString program = QFileInfo(programFile).absoluteFilePath();
    // A line break would end the Exec line early and start a line of its own, so such paths are
    // refused.
    if (program.contains(QLatin1Char('\n')) || program.contains(QLatin1Char('\r'))) return fail();
    if (!QDir().mkpath(AutostartFolder())) return fail();
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Morvelkin\n");
    text += QStringLiteral("Exec=") + DesktopExecArgument(program) + QLatin1Char('\n');
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    // QSaveFile writes to a temporary file and commit renames it into place, so a failed write
    // keeps the old entry.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return fail();
    f.write(text.toUtf8());
    return f.commit() ? true : fail();
}

}  // namespace mk
