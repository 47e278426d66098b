// The developer and telephony windows on a real display, for a screenshot a
// person can look at. One command per run:
//   inspector FILE   the object inspector open on a small window
//   phone FILE       the phone-call dialog after a call failed
// The screen is saved to FILE once the window is exposed and settled; a
// window that never shows ends the run with 1.
#include "core/qtutils_app.h"
#include "widgets/qtutils_phone.h"
#include "widgets/qtutils_visualdebugger.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>
#include <string>

namespace {

int grabWhenShown(QApplication& app, QPointer<QWidget> window, const QString& file)
{
    const QDeadlineTimer deadline(15000);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        const bool shown = window && window->windowHandle() && window->windowHandle()->isExposed();
        if (!shown && !deadline.hasExpired())
            return;
        poll.stop();
        if (!shown) {
            app.exit(1);
            return;
        }
        QTimer::singleShot(
            1000, &app, [&app, file] { app.exit(QGuiApplication::primaryScreen()->grabWindow(0).save(file) ? 0 : 1); });
    });
    poll.start(100);
    return app.exec();
}

int inspector(QApplication& app, const QString& file)
{
    QWidget chat;
    chat.setObjectName(QStringLiteral("Chat"));
    chat.setWindowTitle(QStringLiteral("Chat with Ann"));
    auto* layout = new QVBoxLayout(&chat);
    layout->addWidget(new QLabel(QStringLiteral("Ann is waiting since 10:42")));
    auto* password = new QLineEdit(QStringLiteral("hunter2"));
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(password);
    auto* take = new QPushButton(QStringLiteral("Take chat"));
    take->setObjectName(QStringLiteral("take"));
    layout->addWidget(take);
    chat.move(700, 40);
    chat.show();
    auto* window = new QtUtils::VisualDebugger(take);
    window->move(0, 0);
    return grabWhenShown(app, window, file);
}

int phone(QApplication& app, const QString& file)
{
    auto* dialog = new QtUtils::PhoneCallGui("Probe", QIcon(), QString(), QStringLiteral("+41 44 123 45 67"), 5);
    dialog->move(100, 100);
    dialog->call();
    return grabWhenShown(app, dialog, file);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 2 ? argv[1] : "";
    if (command != "inspector" && command != "phone") {
        std::fprintf(stderr, "usage: qtutils_tools_probe inspector|phone FILE\n");
        return 2;
    }
    QApplication app(argc, argv);
    QtUtils::init();
    const QString file = QString::fromLocal8Bit(argv[2]);
    return command == "inspector" ? inspector(app, file) : phone(app, file);
}
