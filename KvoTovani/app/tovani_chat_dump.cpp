#include "app/tovani_chat_dump.h"

#include "app/tovani_details.h"
#include "model/tovani_chat_dump_text.h"
#include "model/tovani_connections.h"
#include "model/tovani_request.h"

#include "base/bruk_url.h"
#include "core/qtutils_files.h"
#include "core/qtutils_links.h"
#include "core/qtutils_strings.h"
#include "core/qtutils_variant.h"
#include "widgets/qtutils_windows.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaMethod>
#include <QtCore/QSaveFile>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>

namespace KvoTovani {

namespace {

const char* const saveContext = "save chat";

ChatFileNameSource& fileNameSource()
{
    static ChatFileNameSource source;
    return source;
}

const QString saveFolderKey = QStringLiteral("lastSaveChatDir");

// Qt's own save dialog reads a typed name that holds a double quote as a
// list of quoted names and takes one of them, which may name another file
// than the supporter typed: such a name is refused, saying why, and the
// dialog stays open for another.
class ChatFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const auto* typed = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (typed && typed->isVisible() && typed->text().contains(QLatin1Char('"'))) {
            QMessageBox refused(QMessageBox::Warning, QCoreApplication::translate(saveContext, "Save the chat"),
                                QCoreApplication::translate(saveContext,
                                                            "A file name with a double quote (\") cannot be chosen "
                                                            "here: please choose a name without one."),
                                QMessageBox::Ok, this);
            refused.setTextFormat(Qt::PlainText);
            refused.setObjectName(QString::fromLatin1(saveContext));
            refused.exec();
            return;
        }
        QFileDialog::accept();
    }
};

QString chosenFileName(const QString& proposed)
{
    if (fileNameSource())
        return fileNameSource()(proposed);
    ChatFileDialog dialog(nullptr, QCoreApplication::translate(saveContext, "Save the chat"), chatSaveFolder(),
                          QCoreApplication::translate(saveContext, "HTML files (*.html)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added before the dialog asks whether to replace a file, so the question
    // names the file that is written.
    dialog.setDefaultSuffix(QStringLiteral("html"));
    dialog.selectFile(proposed);
    // Without a parent the window manager may map the dialog behind the main
    // window, where the supporter never sees it.
    QtUtils::putInFrontWhenShown(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

// The platform's dialog may return a name without the filter's suffix.
QString withHtmlSuffix(const QString& name)
{
    if (name.isEmpty() || !QFileInfo(name).suffix().isEmpty())
        return name;
    return name + QStringLiteral(".html");
}

// A saved file is opened in a browser, outside this program's own link
// rules: only the targets links may have here become links there.
QString savedRow(const QString& label, const QString& value, const QString& link)
{
    const QString scheme = QUrl(link).scheme().toLower();
    const bool allowed =
        scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
    return Details::row(label, value, allowed ? link : QString());
}

void warn(const char* context, const QString& title, const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setObjectName(QString::fromLatin1(context));
    QtUtils::showModalDeleteOnClose(box);
}

QMetaMethod methodOf(const QObject* receiver, const char* signature)
{
    if (!receiver || !signature)
        return {};
    const int index = receiver->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature).constData());
    return index < 0 ? QMetaMethod() : receiver->metaObject()->method(index);
}

}  // namespace

ReceiveChatDump::ReceiveChatDump(int connection, bool html) : m_connection(connection), m_html(html)
{
    // The server may take a while with a long chat, or never answer; the
    // supporter may work on meanwhile.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_waiting = true;
}

ReceiveChatDump::~ReceiveChatDump()
{
    stopWaiting();
}

void ReceiveChatDump::stopWaiting()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    QApplication::restoreOverrideCursor();
}

void ReceiveChatDump::handle(QVariant reply)
{
    // Not over the save dialog that may come next.
    stopWaiting();
    QMap<QString, QString> record;
    QtUtils_unmakeQVariant(record, reply);
    m_proposedFileName = chatFileName(record);
    const QString table = Details::chatHistoryTable(m_connection, record, m_html ? savedRow : Details::rowPlain);
    emit data(chatDumpText(record.value(QStringLiteral("__text__")), table, m_html));
}

void ReceiveChatDump::failed(QString reason)
{
    stopWaiting();
    qDebug().noquote() << "Chat dump not received, nothing saved or sent:" << reason;
    emit notReceived(reason);
}

namespace {

// Why a chat dump did not come, for the supporter; empty when the request
// was cancelled, which happens as the program or the connection ends.
QString notReceivedReason(const char* context, const QString& reason)
{
    if (reason == QLatin1String("Request cancelled") || QCoreApplication::closingDown())
        return {};
    if (reason == QLatin1String("Request timeout"))
        return QCoreApplication::translate(context, "the server did not answer in time.");
    if (reason == QLatin1String("Connection broken"))
        return QCoreApplication::translate(context, "the connection to the server was lost.");
    return QCoreApplication::translate(context, "the server answered: %1").arg(reason);
}

}  // namespace

void HandleDumpChat::saveFailed(QString reason)
{
    const QString words = notReceivedReason(saveContext, reason);
    if (!words.isEmpty())
        warn(saveContext, QCoreApplication::translate(saveContext, "Save the chat"),
             QCoreApplication::translate(saveContext, "The chat could not be saved: %1").arg(words));
}

void HandleDumpChat::sendFailed(QString reason)
{
    const char* context = "e-mail chat";
    const QString words = notReceivedReason(context, reason);
    if (!words.isEmpty())
        warn(context, QCoreApplication::translate(context, "Send the chat by e-mail"),
             QCoreApplication::translate(context, "The chat could not be sent by e-mail: %1").arg(words));
}

void HandleDumpChat::save(QString text)
{
    const auto* dump = qobject_cast<const ReceiveChatDump*>(sender());
    const QString name = withHtmlSuffix(chosenFileName(dump ? dump->proposedFileName() : chatFileName({})));
    if (name.isEmpty())
        return;
    if (auto settings = settingsStoreForChange())
        settings->setValue(saveFolderKey, QFileInfo(name).absolutePath());
    const QByteArray bytes = text.toUtf8();
    QSaveFile file(name);
    bool saved = file.open(QIODevice::WriteOnly);
    // Read before cancelWriting(), which puts its own text in its place.
    QString reason = file.errorString();
    if (saved) {
        // Written past Qt's buffer: a write that falls short (a full disk, a
        // quota, a file-size limit) leaves no error there, and QSaveFile
        // would rename the short file over the old one on commit.
        const int error = QtUtils::writeWhole(file.handle(), bytes);
        if (error != 0) {
            saved = false;
            reason = QCoreApplication::translate(saveContext, "only %1 of %2 bytes could be written: %3")
                         .arg(file.size())
                         .arg(bytes.size())
                         .arg(qt_error_string(error));
        }
    }
    if (saved) {
        saved = file.commit();
        reason = file.errorString();
    } else {
        file.cancelWriting();
    }
    if (!saved) {
        qDebug().noquote() << "Chat not saved to" << name << reason;
        warn(saveContext, QCoreApplication::translate(saveContext, "Save the chat"),
             QCoreApplication::translate(saveContext, "The chat could not be saved to %1: %2").arg(name, reason));
    }
}

QString chatSaveFolder()
{
    // Never the working directory, which is the program's own folder.
    const QString last = settingsStore()->value(saveFolderKey).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void HandleDumpChat::sendEmail(QString text)
{
    const char* context = "e-mail chat";
    bruk::mailto link;
    link.body = QtUtils::toUtf8(text);
    const QByteArray encoded = QByteArray::fromStdString(link.as_string());
    // The opener is a separate program that gets the link as one argument;
    // the kernel refuses a longer one, and a detached start cannot tell.
    if (encoded.size() >= maxOpenerArgumentBytes) {
        qDebug() << "Chat e-mail not handed over, its link has" << encoded.size() << "bytes";
        warn(context, QCoreApplication::translate(context, "Send the chat by e-mail"),
             QCoreApplication::translate(context,
                                         "The chat is too long to be sent as an e-mail link. Please save the chat "
                                         "and send the file instead."));
        return;
    }
    if (!QtUtils::openLink(QUrl::fromEncoded(encoded, QUrl::StrictMode)))
        warn(context, QCoreApplication::translate(context, "Send the chat by e-mail"),
             QCoreApplication::translate(context,
                                         "The e-mail program could not be started. Please save the chat and send the "
                                         "file instead."));
}

bool dumpChat(QObject* receiver, const char* dataSlot, const char* doneSlot, int connection, QString chat,
              dumpChatType kind, const char* failedSlot)
{
    const QMetaMethod onData = methodOf(receiver, dataSlot);
    const QMetaMethod onDone = methodOf(receiver, doneSlot);
    const QMetaMethod onFailed = methodOf(receiver, failedSlot);
    if (!onData.isValid() || !onDone.isValid() || (failedSlot && !onFailed.isValid())) {
        qDebug() << "Chat dump not started, the receiver lacks" << dataSlot << "or" << doneSlot << "or" << failedSlot;
        return false;
    }
    auto* request = qobject_cast<Request*>(kind == DumpPlain ? connections()->chatPlain(connection, chat)
                                                             : connections()->chatHtml4(connection, chat));
    if (!request)
        return false;
    auto* dump = new ReceiveChatDump(connection, kind == DumpHtml);
    QObject::connect(request, &QObject::destroyed, dump, &QObject::deleteLater);
    QObject::connect(request, &Request::data, dump, &ReceiveChatDump::handle);
    QObject::connect(request, &Request::error, dump, &ReceiveChatDump::failed);
    QObject::connect(dump, QMetaMethod::fromSignal(&ReceiveChatDump::data), receiver, onData);
    if (onFailed.isValid())
        QObject::connect(dump, QMetaMethod::fromSignal(&ReceiveChatDump::notReceived), receiver, onFailed);
    QObject::connect(dump, QMetaMethod::fromSignal(&QObject::destroyed), receiver, onDone);
    return true;
}

namespace {

void dumpTo(const char* slot, const char* failedSlot, int connection, const QString& chat, dumpChatType kind)
{
    auto* handler = new HandleDumpChat;
    if (!dumpChat(handler, slot, "deleteLater()", connection, chat, kind, failedSlot))
        handler->deleteLater();
}

}  // namespace

void saveChatToDisk(int connection, QString chat)
{
    dumpTo("save(QString)", "saveFailed(QString)", connection, chat, DumpHtml);
}

void sendChatByEmail(int connection, QString chat)
{
    dumpTo("sendEmail(QString)", "sendFailed(QString)", connection, chat, DumpPlain);
}

QString chatFileName(const QMap<QString, QString>& record)
{
    // A visitor's nick is the visitor's text: it may hold a folder
    // separator, line ends or a name of any length.
    QString client;
    for (const QChar each : record.value(QStringLiteral("nick")).left(64)) {
        if (each == QLatin1Char('/') || each == QLatin1Char('\\') || !each.isPrint())
            client += QLatin1Char('_');
        else
            client += each;
    }
    client = client.trimmed();
    while (client.startsWith(QLatin1Char('.')))
        client.remove(0, 1);
    if (client.isEmpty())
        client = QCoreApplication::translate(saveContext, "chat");
    bool number = false;
    const qint64 created = record.value(QStringLiteral("createdTime")).toLongLong(&number);
    QDate day = number ? QDateTime::fromSecsSinceEpoch(created).date() : QDate();
    if (!day.isValid())
        day = QDate::currentDate();
    return client + QLatin1Char(' ') + day.toString(Qt::ISODate) + QStringLiteral(".html");
}

void setChatFileNameSource(ChatFileNameSource source)
{
    fileNameSource() = std::move(source);
}

}  // namespace KvoTovani
