// Program body of the updater gorvi.
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::fprintf(stderr,
                 "usage: gorvi mode pid \"main program command line\" edition [\"extra\"]\n"
                 "  mode 0 restart watcher, 1 automatic update, 2 interactive update\n");
    return argc < 2 ? 0 : 0;
}
