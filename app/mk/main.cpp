// Program body of MK: launcher window, start-up check, main window, message loop.
#include "cj_test_hooks.h"
#include "menu_links.h"
#include "plan_links.h"
#include "common/restart.h"
#include "common/settings.h"
#include "config/date_fields.h"
#include "config/exit_close.h"
#include "config/plan_editor.h"
#include "platform/clock.h"
#include "platform/memo_keys.h"
#include "platform/qt_language.h"
#include "platform/single_instance.h"
#include "platform/termination.h"
#include "platform/version_stamp.h"
#include "runner/main_window.h"
#include "runner/message_box.h"
#include "storage/dm.h"
#include "storage/startup_check.h"
#include "text/codec.h"
#include "text/valuetags.h"
#include "updater/update_check.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

const QString AppTitle = QStringLiteral("Morvelkin2");

// The small window that shows the start-up status while the checks run.
class TFrm_start : public QWidget {
public:
    TFrm_start()
        : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint) {
        setWindowTitle(QStringLiteral("Morvelkin launcher"));
        setFixedSize(344, 55);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::white);
        setPalette(pal);
        QFont f;
        f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                       QStringLiteral("Noto Sans CJK SC")});
        f.setPixelSize(12);
        setFont(f);

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        Panel1 = new QLabel(mk::StartupCaptionStarting, this);
        Panel1->setAlignment(Qt::AlignCenter);
        // The frame around the panel: pen RGB 120,174,233, no fill.
        Panel1->setStyleSheet(QStringLiteral("QLabel { background: white; border: 1px solid rgb(120,174,233); }"));
        layout->addWidget(Panel1);

        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect r = screen->availableGeometry();
            move(r.center() - QPoint(width() / 2, height() / 2));
        }
    }

    void SetCaption(const QString& caption) {
        Panel1->setText(caption);
        Panel1->repaint();
    }

    QLabel* Panel1 = nullptr;
};

// Restart through the updater once the message loop has ended: gorvi waits for this
// process to end and starts it again.
void LaunchUpdaterForRestart() {
    mk::LaunchUpdater(0, mk::UpdaterFileName(), mk::BuildEdition(), mk::RestartParam);
}

// Test aid: with MK_TEST_CLOCK set (an ISO date and time, "2024-05-06T09:30:00") the
// program's clock starts at that local time and runs on from there, so that timed plans
// and daily counts can be tried across a day or a window's end with MK as it ships.
void StartTestClock() {
    const QDateTime start = QDateTime::fromString(qEnvironmentVariable("MK_TEST_CLOCK"), Qt::ISODate);
    if (!start.isValid()) return;
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    mk::SetClockSource([start, since] { return start.addMSecs(since->elapsed()); });
}

}  // namespace

int main(int argc, char** argv) {
    mk::RestartPending = false;

    // The embedded browser shares its GL contexts with the windows, and its sandbox
    // cannot start for the root user.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    StartTestClock();
    mk::InstallQtChineseTranslations();
    mk::InstallMemoTabRule();
    mk::InstallDateFieldRule();
    // The application title. It is not made the display name: Qt would append that to
    // every window caption.
    QApplication::setApplicationName(AppTitle);
    QApplication::setQuitOnLastWindowClosed(true);
    // The updater's close request (SIGTERM) closes the windows like the user would; while
    // the start waits for another program to let go of the database it gives the start up.
    static bool startGivenUp = false;
    mk::WatchTerminationSignal(&app, [] {
        startGivenUp = true;
        QApplication::closeAllWindows();
    });
    const QString folder = QCoreApplication::applicationDirPath();

    auto launcher = std::make_unique<TFrm_start>();
    launcher->show();
    QCoreApplication::processEvents();

    auto dm = std::make_unique<mk::TDM>();

    // Held until the process ends.
    static mk::SingleInstanceLock instanceLock;

    mk::StartupHooks hooks;
    hooks.setCaption = [&](const QString& caption) {
        launcher->SetCaption(caption);
        QCoreApplication::processEvents();
    };
    hooks.showMessage = [&](const QString& message) {
        // Without a display nobody could close a message box; the message has gone to
        // stderr already.
        if (mk::HeadlessPlatform()) return;
        QMessageBox::information(launcher.get(), AppTitle, message, QMessageBox::Ok);
    };
    // Another program holds the database: a box of our own says so while the start waits,
    // and its 退出 gives the start up. Without a display the line on stderr says it.
    std::unique_ptr<QMessageBox> heldBox;
    hooks.databaseHeld = [&](bool waiting) {
        if (!waiting) {
            if (heldBox) heldBox->disconnect();
            heldBox.reset();
            return;
        }
        if (mk::HeadlessPlatform()) return;
        heldBox = std::make_unique<QMessageBox>(QMessageBox::Information, AppTitle, mk::StartupMessageDatabaseHeld,
                                                QMessageBox::NoButton, launcher.get());
        QPushButton* quit = heldBox->addButton(QStringLiteral("退出"), QMessageBox::RejectRole);
        heldBox->setDefaultButton(quit);
        heldBox->setEscapeButton(quit);
        QObject::connect(heldBox.get(), &QMessageBox::finished, [] { startGivenUp = true; });
        heldBox->setWindowModality(Qt::ApplicationModal);
        heldBox->show();
    };
    hooks.cancelled = [] { return startGivenUp; };
    if (mk::StartupCheck(folder, instanceLock, hooks) != mk::StartupResult::Passed) {
        heldBox.reset();
        dm.reset();
        launcher.reset();
        return 1;
    }

    launcher->hide();

    // Main window set-up: the connection stays open from here on; the window loads the
    // settings, restores its plans and starts automatic work when asked to.
    QString error;
    if (!mk::DM->Open(&error)) std::fprintf(stderr, "Morvelkin: %s\n", error.toUtf8().constData());

    mk::MainWindowOptions options;
    options.programFolder = folder;
    options.arguments = QCoreApplication::arguments().mid(1);
    options.loadWelcomePage = !mk::HeadlessPlatform();
    // From here the program ends when its main window closes, not when the last visible
    // window does (the main window may live in the tray).
    QApplication::setQuitOnLastWindowClosed(false);
    // The menu commands whose windows live outside the main window.
    mk::InstallCjTestHooks();
    mk::MainWindowHooks menuHooks;
    menuHooks.updateCheck = [](int mode, const QString& extraParam) {
        mk::CheckForUpdate(mode, extraParam, mk::BuildEdition());
    };
    auto mainWindow = std::make_unique<mk::TFrm_work>(options, menuHooks);
    mk::LinkMainMenus(mainWindow.get());
    mk::LinkPlanEditor(mainWindow.get());
    QObject::connect(mainWindow.get(), &mk::TFrm_work::windowClosed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // SIGTERM closes the program exactly as closing its window does, also from the tray;
    // an open editor or dialog first closes as with its Cancel.
    mk::WatchTerminationSignal(mainWindow.get(), [w = mainWindow.get()] { mk::CloseForTermination(w); });
    mainWindow->ShowAtStart();
    launcher.reset();

    // Test and automation aid: report that the main window is up, and optionally quit.
    const bool exitAfterStart = qEnvironmentVariable("MK_EXIT_AFTER_START") == QLatin1String("1");
    if (exitAfterStart || qEnvironmentVariable("MK_REPORT_START") == QLatin1String("1")) {
        std::printf("Morvelkin: main window shown\n");
        std::fflush(stdout);
    }
    if (exitAfterStart) QTimer::singleShot(0, mainWindow.get(), [w = mainWindow.get()] { w->close(); });

    const int rc = app.exec();

    mk::StopWatchingTerminationSignal();
    mk::PlanLinks() = {};
    mk::UnlinkMainMenus();
    mainWindow.reset();
    if (mk::RestartPending) LaunchUpdaterForRestart();
    dm.reset();
    return rc;
}
