/*
 * Turns what the model knows about one client into display data. The facts are gathered once, and
 * the four outputs are then derived from them independently, so text, tooltip, icon and font agree
 * with one another. The model is only read, and a null output pointer skips that part.
 */
#include "model/tovani_client_row.h"

#include "core/qtutils_strings.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_icons.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QFont>
#include <QtGui/QIcon>

namespace KvoTovani {

void clientRowData(const char* context, const ConnectionState& state, bool notifySecondary, const QString& client,
                   QString* text, QString* tooltip, QIcon* icon, QFont* font)
{
    const ConnectionState::TextMap data = state.clients.value(client);
    const QString chat = data.value(QStringLiteral("chatsid"));
    // A client outside any chat has no supporters; no user is asked (the
    // server's chat lists never hold an empty id).
    QList<QString> supporterIds;
    if (!chat.isEmpty())
        state.chatMembers(chat, nullptr, &supporterIds);
    const bool hasSupporters = !supporterIds.isEmpty();
    const QString supporters = hasSupporters ? state.usersShortList(chat, supporterIds) : QString();
    const QString waiting = QtUtils::join(state.waiting_for.value(client), QStringLiteral(", "));
    const bool newText = state.chat_new_text.contains(chat);
    const bool noSupporter = state.no_supporter_for.contains(client);
    const bool secondary = !data.value(QStringLiteral("secondary")).isEmpty();

    if (text) {
        if (hasSupporters)
            *text = QCoreApplication::translate(context, "[]Chatting with: <_arg _T=\"who\">%1</_arg>").arg(supporters);
        else if (waiting.isEmpty())
            *text = QCoreApplication::translate(context, "Waiting");
        else
            *text = QCoreApplication::translate(context, "[]Waiting for: <_arg _T=\"who\">%1</_arg>").arg(waiting);
        // At most one note is added, and unanswered questions win. A client with supporters can
        // still get that one, as in "Chatting with: Ann (unanswered questions)", but not the
        // no-supporter note.
        QString note;
        if (newText)
            note = QCoreApplication::translate(context, "unanswered questions");
        else if (!hasSupporters && noSupporter)
            note = QCoreApplication::translate(context, "client sees no available supporters!");
        if (!note.isEmpty())
            *text += QStringLiteral(" (%1)").arg(note);
    }
    if (tooltip) {
        const QString name = QtUtils::shortenText(data.value(QStringLiteral("nick")), 60);
        // Both values go into one arg() call, which replaces the markers in a single pass: a
        // supporter name containing "%2" stays as typed. Chained calls would put the client's name
        // into it.
        if (hasSupporters)
            *tooltip =
                QCoreApplication::translate(
                    context, "[]Client <_arg _T=\"client\">%2</_arg> is chatting with: <_arg _T=\"who\">%1</_arg>.")
                    .arg(supporters, name);
        else if (waiting.isEmpty())
            *tooltip =
                QCoreApplication::translate(context, "[]Client <_arg _T=\"client\">%1</_arg> is waiting.").arg(name);
        else
            *tooltip =
                QCoreApplication::translate(
                    context, "[]Client <_arg _T=\"client\">%2</_arg> is waiting for: <_arg _T=\"who\">%1</_arg>.")
                    .arg(waiting, name);
    }
    if (icon) {
        // The first match decides. A secondary client without supporters but with the no-supporter
        // mark gets stop.png; person_grey.png is left for one without that mark.
        const char* path = ":/tovani_icons/person.png";
        if (newText)
            path = ":/tovani_icons/exclamation.png";
        else if (hasSupporters)
            path = ":/tovani_icons/chat.png";
        else if (noSupporter)
            path = ":/tovani_icons/stop.png";
        else if (secondary)
            path = ":/tovani_icons/person_grey.png";
        *icon = rowIcon(path);
    }
    if (font) {
        // A client that is not secondary counts as unattended as soon as it has no supporters. A
        // secondary one also needs the no-supporter mark and notifySecondary.
        const bool unattended = !hasSupporters && (!secondary || (noSupporter && notifySecondary));
        if (newText || unattended)
            font->setWeight(QFont::Bold);
    }
}

}  // namespace KvoTovani
