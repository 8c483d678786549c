#include "storage/upgrade.h"

#include "common/version.h"
#include "storage/dm.h"
#include "common/settings.h"

#include <cstdio>

namespace mk {

const QString CurrentSchemaVersion = QStringLiteral("2.6.2");

bool UpgradeDatabase() {
    if (!DM) return false;
    QString error;
    if (!DM->Open(&error)) {
        std::fprintf(stderr, "Morvelkin: %s\n", error.toUtf8().constData());
        return false;
    }
    AdHocQuery q;
    q.SetSql("select * from base");
    q.Open();  // an error here reads as a base table without columns
    const bool hasRow = q.Active() && !q.Eof();
    ProductVer = hasRow && q.HasField("productver") ? q.FieldInt("productver") : 20000;
    const bool hasSoftver = q.HasField("softver");
    const QString softver = hasRow && hasSoftver ? q.FieldText("softver") : QString();
    q.Close();

    if (hasSoftver && CompareVersion(CurrentSchemaVersion, softver) <= 0) return true;

    std::fprintf(stderr, "Morvelkin: database schema version \"%s\" needs an upgrade to %s\n",
                 softver.toUtf8().constData(), CurrentSchemaVersion.toUtf8().constData());
    return false;
}

}  // namespace mk
