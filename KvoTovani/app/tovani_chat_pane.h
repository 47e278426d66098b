// KvoTovani::ChatWidget: the page of one chat tab - the transcript with its
// hover actions, the line showing what the other party types, the bar naming
// the chat's supporter (take over, transfer) and the input line for chat
// lines and comments ("//" first), with typing notices and completion of the
// word at the cursor from the connection's canned responses.
//
// Layouts: without canned responses one column (no completion list is
// built); with them a vertical
// splitter whose sizes all panes share (persisted under
// "KvoTovani::ChatWidget::splitter"), the completion list always shown in
// its lower pane under the input, a few rows high until the supporter sizes
// it (two on a small screen), so that suggestions coming and going move
// nothing. A change of layout moves the widgets
// into a new container and deletes only the old container and its layout,
// so the transcript, the input, the typing line, a running typing period and
// the transfer menu all survive it.
//
// The transfer menu holds the other supporters only while it is open: it is
// filled as it opens and emptied once it has closed. An open menu is not
// refilled at a change: each entry added to a shown menu lays it all out.
//
// Typing notices: the first change after a quiet second is announced at
// once, and one second later the text of that moment; only while the
// connection is logged in, each with the whole input and whether it may be
// becoming a comment. The other party's notice shows until it ends or that
// party's line arrives.
//
// The keyboard: a plain click anywhere in the pane that selects no text and
// presses no control gives the input the focus, and so does sending and a
// click in the completion list (Down moves the keys into the list, and a
// key that edits text brings them back with it, as does the removal of the
// row they are on); a completion is taken only from suggestions for the
// text in the input now (Down right after typing runs the waiting search
// first), and the list follows changes of the canned responses.
//
// Ownership: the pane owns its widgets (Qt children, held by guarded
// pointers) and one ChatWidgetData (its chat; every action checks it still
// exists); the tab widget owns the pane. GUI thread only; nothing throws out
// of a slot or an event handler.
#pragma once

#include "app/tovani_chat_line.h"
#include "core/qtutils_throttled_signal.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

class QAction;
class QLabel;
class QMenu;
class QMouseEvent;
class QPushButton;
class QSplitter;
class QTimer;
class QToolButton;
class QTreeView;

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class CannedSearchModel;
class ChatHover;
class ChatTextWidget;
class ChatWidgetData;
class LineEdit;

class ChatWidget : public QWidget {
    Q_OBJECT

public:
    explicit ChatWidget(ChatWidgetData* chatData);

    // Appends a chat line, whose import and layout were measured to take
    // shownNs (negative: not measured; what its import and layout take here
    // is counted), to the transcript, which keeps the latest lines within
    // its budget, and scrolls to its end. `kind` as ChatLine takes it.
    void addLine(QDateTime time, QString html, qint64 shownNs = 0, LineHtml kind = LineHtml::Unbounded);
    // The typing line: "name: text", or empty for an empty text.
    void spy(QString name, QString text);
    // spy() for the notice of `who` (a client's or a supporter's id).
    void showTyping(const QString& who, QString name, QString text);
    // A line of `who` arrived: the typing line clears when it shows their
    // notice.
    void endTyping(const QString& who);
    // Empties the transcript, deleting its chat lines.
    void clear();

    bool multiline() const;
    bool is_comment() const;
    bool is_partial_comment() const;
    // The input after its first "//" when it is a comment, else the whole
    // input; offset (may be null) is the length of what precedes it.
    QString real_text(int* offset) const;
    bool canSend() const;
    // Whether `widget` is a chat pane or in one whose input holds a draft:
    // something to send (a comment's "//" left after sending is none).
    static bool holdsDraft(const QWidget* widget);
    // Start (input coordinates) and length of the word at the cursor.
    void cursor_word_pos(int& start, int& length) const;
    void sendLines();

    LineEdit* input() const;
    ChatTextWidget* transcript() const;
    ChatHover* hover() const;

public slots:
    void retranslateUi();
    void sendFile(QString path);
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);
    void takeChat();
    void transferChat(QAction* action);
    void completerUpdate();
    // Searches for what was typed, unless that search has run already.
    void searchTyped();
    void complete(const QString& text);
    void selectWord();
    void cancelComplete();
    void send();
    void sendIfCan();
    void comment();
    void refresh();
    void splitterMoved();
    bool loggedIn() const;
    void buttonRecheck();
    void textChanged();
    void iAmTyping();
    void focusInput();
    void setText(QString text);
    void insertText(QString text);
    QStringList currentLines() const;
    QString currentText() const;
    bool anyCurrentText() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void takeCompletion(const QString& text);
    // Fills the transfer menu with the other supporters as it opens.
    void fillTransferMenu();

private:
    // The transfer menu, built when its button is first shown: only in the
    // chats the supporter holds.
    void buildTransferMenu();
    // The completion list, its model and keys: built with the first layout
    // that shows the list (once there are canned responses), as most panes
    // of a large help desk never show it.
    void buildCompletion();
    void relayout(int kind);
    int completionRowHeight() const;
    void sizeFreshSplitter();

    int m_layout_kind = -1;
    QPointer<ChatWidgetData> m_data;
    QPointer<ChatTextWidget> m_transcript;
    QPointer<LineEdit> m_typing_line;
    QPointer<QLabel> m_supporter_label;
    QPointer<LineEdit> m_input;
    QPointer<QPushButton> m_send_button;
    QPointer<QPushButton> m_comment_button;
    QPointer<QTreeView> m_completion_view;
    QPointer<QSplitter> m_splitter;
    QPointer<CannedSearchModel> m_completion_model;
    QPointer<QToolButton> m_take_button;
    QPointer<QToolButton> m_transfer_button;
    QPointer<QMenu> m_transfer_menu;
    QtUtils::ThrottledSignal m_completion_throttle{100, false};
    QtUtils::ThrottledSignal m_splitter_throttle{100, true};
    QPointer<QWidget> m_supporter_bar;
    QPointer<QTimer> m_typing_timer;
    QPointer<ChatHover> m_hover;
    // The widget holding the current layout; replaced at a change of layout.
    QPointer<QWidget> m_container;
    // Whose notice the typing line shows ("" for none).
    QString m_typist;
    // The input text the completion list was last filled for.
    QString m_completion_text;
    // Typed since the list was last filled.
    bool m_completion_pending = false;
    // Neither saved nor moved by the supporter: each height of the splitter
    // gets the default sizes.
    bool m_splitter_fresh = false;
};

}  // namespace KvoTovani
