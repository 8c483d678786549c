// Program body of MK.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Morvelkin");
    QMainWindow w;
    w.setWindowTitle("Morvelkin");
    w.show();
    return app.exec();
}
