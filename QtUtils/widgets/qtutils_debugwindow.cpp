#include "widgets/qtutils_debugwindow.h"

#include "core/qtutils_fonts.h"
#include "core/qtutils_strings.h"
#include "core/qtutils_text_bounds.h"
#include "ui_qtutils_debugwindow.h"
#include "widgets/qtutils_developer_keys.h"
#include "widgets/qtutils_windows.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <unistd.h>

namespace QtUtils {

namespace {

// A message may quote what a server or visitor sent; the window shows each
// bounded as a field is, with room for a whole logged protocol line (the log
// keeps the message whole).
TextLimits debugLineLimits()
{
    TextLimits limits = fieldTextLimits();
    limits.maxCharacters = 16 * 1024;
    return limits;
}

struct DebugLog {
    QStringList messages;
    qsizetype bytes = 0;
};

DebugLog& debugLog()
{
    static DebugLog log;
    return log;
}

qsizetype storedBytes(qsizetype characters)
{
    return characters * qsizetype(sizeof(QChar));
}

QPointer<DebugWindow>& openWindow()
{
    static QPointer<DebugWindow> window;
    return window;
}

// The message and a line feed in UTF-8, built without Qt's allocator: this
// runs on any thread, and Qt's own locks are invisible to the thread checker.
std::string utf8Line(const QString& message)
{
    std::string line;
    line.reserve(static_cast<size_t>(message.size()) * 3 + 1);
    const QChar* chars = message.constData();
    const qsizetype count = message.size();
    for (qsizetype i = 0; i < count; ++i) {
        char32_t code = chars[i].unicode();
        if (chars[i].isHighSurrogate() && i + 1 < count && chars[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(chars[i], chars[i + 1]);
            ++i;
        } else if (chars[i].isSurrogate()) {
            code = QChar::ReplacementCharacter;
        }
        if (code < 0x80) {
            line += static_cast<char>(code);
        } else if (code < 0x800) {
            line += static_cast<char>(0xC0 | (code >> 6));
            line += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            line += static_cast<char>(0xE0 | (code >> 12));
            line += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            line += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            line += static_cast<char>(0xF0 | (code >> 18));
            line += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            line += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            line += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    line += '\n';
    return line;
}

// One write per message, so lines from several threads never interleave.
void toStandardError(const QString& message)
{
    const std::string line = utf8Line(message);
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        left -= static_cast<size_t>(written);
    }
}

void messageHandler(QtMsgType, const QMessageLogContext&, const QString& whole)
{
    const QString message = cutForLog(whole);
    // One message at a time: standard error and the window get the lines in
    // the same order, and the hand-over to the GUI thread has a lock the
    // thread checker sees (Qt's own are futexes it cannot).
    static std::mutex handing_over;
    const std::lock_guard<std::mutex> lock(handing_over);
    toStandardError(message);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    auto* carrier = new DebugMessage;
    carrier->moveToThread(app->thread());
    QMetaObject::invokeMethod(
        carrier, [carrier, message] { carrier->execute(message); }, Qt::QueuedConnection);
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
    DebugLog& log = debugLog();
    log.messages.append(text);
    log.bytes += storedBytes(text.size());
    while (log.messages.size() > debug_log_messages || log.bytes > debug_log_bytes) {
        log.bytes -= storedBytes(log.messages.constFirst().size());
        log.messages.removeFirst();
    }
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
    m_ui->log->document()->setMaximumBlockCount(static_cast<int>(debug_log_messages) + 1);
    for (const QString& line : std::as_const(debugLog().messages))
        appendLine(line);
    scrollIfWanted();
}

DebugWindow::~DebugWindow() = default;

void DebugWindow::appendLine(const QString& line)
{
    QTextDocument* document = m_ui->log->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QtUtils::shownText(line, debugLineLimits()) + QLatin1Char('\n'));
    // The view keeps no more text than the log (each block's count holds its
    // line feed).
    while (storedBytes(document->characterCount() - document->blockCount()) > debug_log_bytes &&
           document->blockCount() > 2) {
        QTextCursor first(document);
        first.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        first.removeSelectedText();
    }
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
