#pragma once
// A small settings file of "[section]" headers and "key=value" lines, shared by MK and
// the updater.
//  - Section and key names compare with ASCII letters folded; the first match wins.
//  - Values are plain text (the file is UTF-8); white space around names and values
//    is not part of them.
//  - Every call opens the file, does its work and releases it again. A missing or
//    unreadable file reads as empty, so every read yields its default.
//  - Every write changes one key and replaces the whole file atomically: the new text
//    goes to a temporary file beside it (the file's name + "._ini" + six letters or
//    digits), which is then renamed over it. Lines the write does not touch (comments,
//    other sections, unknown keys) are kept as they are.
#include <QString>
#include <QStringList>

namespace mk {

class IniFile {
public:
    explicit IniFile(QString path);

    const QString& Path() const { return path_; }

    QString ReadString(const QString& section, const QString& key, const QString& def = {}) const;
    // Decimal integer with an optional sign; anything else (or a value out of range)
    // yields def.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ValueExists(const QString& section, const QString& key) const;

    // Line breaks in a value would split it into lines of their own, so they are
    // written as blanks. Returns false when the file could not be written.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);

private:
    QString path_;
};

// Writes go through an unnamed file where the file system has them; cleared, they take
// the named way that every file system has (tests of that way clear it).
extern bool IniWriteUnnamed;

// Removes the temporary files that writes of the settings file at path left when their
// process was killed: only regular files of exactly that name pattern that no running
// write holds (links, folders and other names stay). Both programs call it at their start.
void RemoveLeftoverIniTemps(const QString& path);

}  // namespace mk
