// Builds a fresh database file from a schema script: mkdbgen schema.sql out.mdb
#include "storage/schema_script.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkdbgen schema.sql out.mdb\n");
        return 2;
    }
    QString err;
    if (!mk::CreateDatabaseFromScript(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), &err)) {
        std::fprintf(stderr, "mkdbgen: %s\n", err.toUtf8().constData());
        return 1;
    }
    return 0;
}
