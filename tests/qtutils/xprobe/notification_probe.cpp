// A window with a text field, and pop-ups on command, for the X server and
// offscreen placement tests.
//   "ready"                  once the window is active with the field focused
//   "text TEXT"              whenever the field's text changes
//   popup     -> "resting X Y W H area X Y W H" once the pop-up has stopped
//                and its geometry has settled
//   state     -> "state FOCUS ACTIVE" (1 when the field has the keyboard focus,
//                and when the window is the active one)
//   shot PATH -> "saved" after the whole screen was written to PATH
#include "core/qtutils_app.h"
#include "widgets/qtutils_notification.h"

#include "probe_io.h"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace {

QString rect_text(const QRect& r)
{
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Calls done once check holds, looking every 20 ms.
void when(const std::function<bool()>& check, const std::function<void()>& done)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, check, done] {
        if (!check())
            return;
        timer->deleteLater();
        done();
    });
    timer->start(20);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QtUtils::init();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Typing here"));
    auto* field = new QLineEdit(&window);
    (new QVBoxLayout(&window))->addWidget(field);
    window.setGeometry(40, 40, 400, 80);
    QObject::connect(field, &QLineEdit::textChanged,
                     [](const QString& text) { probe::say(QStringLiteral("text ") + text); });
    window.show();
    auto* activate = new QTimer(&app);
    QObject::connect(activate, &QTimer::timeout, [&] {
        window.activateWindow();
        field->setFocus();
    });
    activate->start(200);
    when([&] { return window.isActiveWindow() && field->hasFocus(); },
         [activate] {
             activate->deleteLater();
             probe::say(QStringLiteral("ready"));
         });

    QPointer<QtUtils::Notification> popup;
    probe::listen([&](const QString& command) {
        if (command == QLatin1String("popup")) {
            popup = QtUtils::showNotification(QStringLiteral("A client is waiting: <b>Eve</b>"),
                                              QStringLiteral("Click here to start the chat"), QIcon());
            // The window manager reports each step of the slide back a little
            // later, so the geometry Qt holds can lag the last move for a
            // moment: the pop-up rests once its slide timer is gone and the
            // geometry has stayed the same for ten looks (200 ms).
            auto last = std::make_shared<QRect>();
            auto same = std::make_shared<int>(0);
            when([&, last, same] {
                     if (!popup || popup->findChild<QTimer*>())
                         return false;
                     *same = popup->geometry() == *last ? *same + 1 : 0;
                     *last = popup->geometry();
                     return *same >= 10;
                 },
                 [&] {
                     probe::say(QStringLiteral("resting ") + rect_text(popup->geometry()) + QStringLiteral(" area ") +
                                rect_text(QGuiApplication::primaryScreen()->availableGeometry()));
                 });
        } else if (command == QLatin1String("state")) {
            probe::say(
                QStringLiteral("state %1 %2").arg(field->hasFocus() ? 1 : 0).arg(window.isActiveWindow() ? 1 : 0));
        } else if (command.startsWith(QLatin1String("shot "))) {
            const bool saved = QGuiApplication::primaryScreen()->grabWindow(0).save(command.mid(5), "PNG");
            probe::say(saved ? QStringLiteral("saved") : QStringLiteral("not saved"));
        }
    });
    return app.exec();
}
