#include "widgets/qtutils_debugwindow.h"

#include "core/qtutils_fonts.h"
#include "widgets/qtutils_developer_keys.h"
#include "widgets/qtutils_windows.h"

#include "ui_qtutils_debugwindow.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <unistd.h>

namespace QtUtils {

namespace {

constexpr qsizetype log_lines = 1000;

QStringList& debugLog()
{
    static QStringList log;
    return log;
}

QPointer<DebugWindow>& openWindow()
{
    static QPointer<DebugWindow> window;
    return window;
}

// One write per message, so lines from several threads never interleave.
void toStandardError(const QString& message)
{
    const QByteArray line = message.toUtf8() + '\n';
    const char* data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        left -= written;
    }
}

void messageHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    toStandardError(message);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    auto* carrier = new DebugMessage;
    carrier->moveToThread(app->thread());
    QMetaObject::invokeMethod(carrier, "execute", Qt::QueuedConnection, Q_ARG(QString, message));
}

}  // namespace

void enableDebugWindow()
{
    static std::atomic<bool> enabled = false;
    if (enabled.exchange(true))
        return;
    qInstallMessageHandler(&messageHandler);
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(new PopupDebugWindow(app));
}

void showDebugWindow()
{
    QPointer<DebugWindow>& window = openWindow();
    if (!window)
        window = new DebugWindow;
    putInFront(window);
}

void DebugMessage::execute(QString text)
{
    QStringList& log = debugLog();
    log.append(text);
    while (log.size() > log_lines)
        log.removeFirst();
    if (DebugWindow* window = openWindow())
        window->appendLine(text);
    deleteLater();
}

bool PopupDebugWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (isDeveloperKey(event, Qt::Key_D)) {
        showDebugWindow();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

DebugWindow::DebugWindow() : m_ui(std::make_unique<Ui::QtUtilsDebugWindow>())
{
    m_ui->setupUi(this);
    setWindowTitle(QStringLiteral("Debug window"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::WindowStaysOnTopHint);
    m_ui->log->setFont(makeMonospace(m_ui->log->font()));
    // The lines and the empty block after the last line feed.
    m_ui->log->document()->setMaximumBlockCount(static_cast<int>(log_lines) + 1);
    for (const QString& line : debugLog())
        appendLine(line);
    scrollIfWanted();
}

DebugWindow::~DebugWindow() = default;

void DebugWindow::appendLine(const QString& line)
{
    QTextCursor cursor(m_ui->log->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(line + QLatin1Char('\n'));
    scrollIfWanted();
}

void DebugWindow::scrollIfWanted()
{
    if (m_ui->autoScroll->isChecked()) {
        QScrollBar* bar = m_ui->log->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

}  // namespace QtUtils
