// The window pieces of the utility library in processes of their own, for
// what one test process cannot show: a process without an application
// object, a desktop session's keyring across two starts, a real X server.
// One command per run:
//   debug-noapp          messages logged before any application object exists
//   proxy REALM          one proxy request from a transport-like thread; the
//                        question answers with PROBE_ANSWER ("user:password",
//                        remember on) or cancels when it is unset; prints
//                        what was asked and what was delivered
//   screenshot FILE      the debug window with a few lines, the screen saved
#include "core/qtutils_app.h"
#include "core/qtutils_password_prompt.h"
#include "core/qtutils_proxy_auth.h"
#include "widgets/qtutils_debugwindow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

void setter(void* destination, const char* value)
{
    *static_cast<std::string*>(destination) = value;
}

int debugWithoutApplication()
{
    QtUtils::enableDebugWindow();
    qDebug("before any application object");
    std::thread worker([] { qWarning("from a worker thread"); });
    worker.join();
    return 0;
}

int proxy(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("QUOR"));
    QCoreApplication::setApplicationName(QStringLiteral("Kvo Tovani probe"));
    QtUtils::init();
    QtUtils::setPasswordPrompt(
        [](const char*, const QString&, const QString&, QString& user, QString& password, bool* remember, int) {
            std::printf("asked user=[%s]\n", qPrintable(user));
            const char* answer = std::getenv("PROBE_ANSWER");
            if (!answer)
                return false;
            const QStringList parts = QString::fromUtf8(answer).split(QLatin1Char(':'));
            user = parts.value(0);
            password = parts.value(1);
            *remember = true;
            return true;
        });
    const std::string realm = argv[2];
    int result = -1;
    std::string user;
    std::string password;
    std::thread transport([&] {
        result = QtUtils::http_auth_dialog(nullptr, 0, realm.c_str(), &setter, &user, &setter, &password);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    transport.join();
    std::printf("result=%d user=[%s] password=[%s]\n", result, user.c_str(), password.c_str());
    return 0;
}

int screenshot(int argc, char** argv)
{
    QApplication app(argc, argv);
    QtUtils::init();
    QtUtils::enableDebugWindow();
    for (int i = 1; i <= 40; ++i)
        qDebug().noquote() << QStringLiteral("AutoTransport: connecting attempt %1 to chat.example.net:443").arg(i);
    qDebug("HTTP tunnel: Proxy authorization required for GET");
    QtUtils::showDebugWindow();
    // The grab waits for the window to be on screen and drawn, however slow
    // the machine: grabs repeat until the window's middle differs from the
    // bare root; a window that never gets there ends the run with 1.
    const QDeadlineTimer deadline(20000);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        const QWidget* window = nullptr;
        for (QWidget* candidate : QApplication::topLevelWidgets())
            if (qobject_cast<QtUtils::DebugWindow*>(candidate) && candidate->isVisible())
                window = candidate;
        const bool exposed = window && window->windowHandle() && window->windowHandle()->isExposed();
        if (exposed) {
            const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            const QPoint middle = window->frameGeometry().center();
            if (screen.rect().contains(middle) && screen.pixel(middle) != screen.pixel(0, 0)) {
                poll.stop();
                app.exit(screen.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1);
                return;
            }
        }
        if (deadline.hasExpired()) {
            poll.stop();
            app.exit(1);
        }
    });
    poll.start(100);
    return app.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "debug-noapp")
        return debugWithoutApplication();
    if (command == "proxy" && argc > 2)
        return proxy(argc, argv);
    if (command == "screenshot" && argc > 2)
        return screenshot(argc, argv);
    std::fprintf(stderr, "usage: qtutils_probe debug-noapp | proxy REALM | screenshot FILE\n");
    return 2;
}
