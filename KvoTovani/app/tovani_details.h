// KvoTovani::Details: the details pane - the item of the global selection
// (select()) described as an HTML table of labelled rows: a client, a
// supporter, the members of an open chat, or a past chat with its lines.
// The static row builders also serve the chat dump, in HTML (row) or plain
// text (rowPlain).
//
// Values come from the registry's models (connections()) and, for a past
// chat, from a PastChats source set by the window (not owned; it outlives
// the pane). Server and visitor text is escaped in every HTML row; a value
// is a link only for an http, https, mailto or phone target. Phone links go
// to the phone caller, every other link to the text widget's default.
//
// A past chat's lines are measured first (model/tovani_layout_gate.h): the
// lines show once all are, each as it may be shown, and only the newest
// within the budget of a document of chat lines
// (model/tovani_document_budget.h); an italic line says that older ones
// are not shown. They go into the document a slice of their measured cost
// at a time (LayoutGate::handBackSliceMs), one turn of the event loop
// after the other. The hover actions (a ChatHover child) come with the
// last slice and live while a past chat's lines are shown. Owned by its Qt
// parent (the details dock). GUI thread only; throws nothing.
#pragma once

#include "app/tovani_chat_line.h"
#include "model/tovani_layout_gate.h"

#include "widgets/qtutils_textwidget.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <deque>

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class ChatHover;
class PastChats;

class Details : public QtUtils::TextWidget {
    Q_OBJECT

public:
    using Formatter = QString (*)(const QString& label, const QString& value, const QString& link);
    using Record = QMap<QString, QString>;

    explicit Details(QWidget* parent = nullptr);

    // "" when the label or the value is empty.
    static QString row(const QString& label, const QString& value, const QString& link);
    static QString rowPlain(const QString& label, const QString& value, const QString& link);
    static QString locationRows(const Record& data, Formatter formatter);
    static QString ipRows(const Record& data, bool client, Formatter formatter);
    static QString customFields(const Record& data, Formatter formatter);
    // "" when the connection has no model or does not list the client.
    static QString clientHtml(int connection, const QString& client, bool table);
    QString userHtml(int connection, const QString& user, bool table) const;
    static QString chatHistoryTable(int connection, const Record& chat, Formatter formatter);
    // Seconds since 1970 in the locale's short format; "" for a text that is
    // not a number or a time out of range.
    static QString timeText(const QString& seconds);

    // Shows the content unless it is the one shown, keeping the scroll
    // position.
    void setContent(const QString& content);
    void setPastChats(PastChats* source);

    QString m_last_content;
    // The hover actions over a past chat's lines; null when none are shown.
    QPointer<ChatHover> m_hover;

public slots:
    void rebuild();
    void customTranslate(QStringList* texts);
    void retranslateUi();
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

protected:
    void handleLink(const QUrl& url) override;

private:
    void showPastChat(int connection, const QString& chat);
    // Appends the next slice of the past chat's lines not yet shown.
    void showMoreLines();
    void dropUnshownLines();
    // Whether every line of the chat is measured; starts measuring those
    // that are not, and the pane is built again once they are.
    bool measured(int connection, const QString& chat, const QList<Record>& lines);
    // Whether the newest measured lines of `texts` are past the document's
    // budget; then the older lines not yet measured count as past it too.
    bool newestFill(const QStringList& texts);
    // The layout gate's key of the pane's past chats.
    QString gateKey() const;
    // Drops the past chat's lines being measured.
    void leavePastChat();
    QString olderLinesNotice() const;
    void dropHover();

    PastChats* m_pastChats = nullptr;
    // The past chat whose lines are measured, and its lines by their text.
    QString m_gatedChat;
    QHash<QString, GatedHtml> m_gated;
    QSet<QString> m_measuring;
    // The shown past chat's lines still to append, oldest first, each with
    // what showing it was measured to take.
    struct UnshownLine {
        Record record;
        LineHtml kind = LineHtml::Unbounded;
        qint64 shownNs = 0;
    };
    std::deque<UnshownLine> m_unshownLines;
    // Their connection, whose hover actions come once all are shown.
    int m_unshownConnection = -1;
    QTimer m_linesTurn;
};

}  // namespace KvoTovani
