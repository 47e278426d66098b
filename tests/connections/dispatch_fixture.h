// The dispatcher's test bench: a registry on the seam with one connection
// (id 1, logged in as "me", own chat "c"), every registry signal and every
// window-side call recorded in order as text, the lines the connection sends
// kept, and batches fed through the payload processing the registry uses.
#pragma once

#include "seam.h"

#include "model/tovani_line_codec.h"
#include "model/tovani_payload.h"
#include "model/tovani_ui_hooks.h"

#include <QtCore/QDateTime>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <gtest/gtest.h>

#include <memory>

namespace connections_test {

inline QString argText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return QString::number(value.toDateTime().toSecsSinceEpoch());
    return value.toString();
}

// Every call the model side makes to the window side, as "name(arg,...)".
class CallRecorder : public KvoTovani::UiHooks {
public:
    CallRecorder() { KvoTovani::installUiHooks(this); }
    ~CallRecorder() override { KvoTovani::installUiHooks(nullptr); }

    void notify(const QString& name, const QVariantList& args) override
    {
        QStringList texts;
        for (const QVariant& arg : args)
            texts << argText(arg);
        calls << QStringLiteral("%1(%2)").arg(name, texts.join(QLatin1Char(',')));
    }

    QStringList calls;
};

// "*" in an expected list stands for any one line.
inline bool sameLines(const QStringList& expected, const QStringList& actual)
{
    if (expected.size() != actual.size())
        return false;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (expected[i] != QLatin1String("*") && expected[i] != actual[i])
            return false;
    }
    return true;
}

class DispatchBench {
public:
    DispatchBench()
    {
        clearSettings();
        registry = makeRegistry();
        seam = std::make_unique<SeamConnection>(*registry, 1);
        state = seam->state;
        // The registry's first status pass runs here; with the connection's
        // status available it leaves the model alone.
        state->status = KvoTovani::ConnectionState::Status::Available;
        record();
        settle();
        state->logged_in = true;
        state->my_id = QStringLiteral("me");
        state->mychats.insert(QStringLiteral("c"));
        seam->sent->clear();
        signalsSeen.clear();
        hooks.calls.clear();
    }

    // Feeds one batch of lines as one payload; true when it reported a
    // change (the registry then fires m_changed once). The payload ends with
    // its last line: a trailing line break would add an empty line.
    bool feed(const QStringList& lines)
    {
        QByteArray payload;
        for (const QString& line : lines)
            payload += KvoTovani::encodeLine(line);
        payload.chop(2);
        const int id = seam->id;
        KvoTovani::Connections* r = registry.get();
        return KvoTovani::processPayload(
            payload, [r, id] { return r->connection(id) && r->connection_state(id); },
            [r, id](const QString& command, KvoTovani::LineCursor& cursor, KvoTovani::LineCursor end) {
                return r->handle_protocol(id, r->connection(id), r->connection_state(id), command, cursor, end);
            });
    }

    QStringList sent() const { return *seam->sent; }

    CallRecorder hooks;
    std::unique_ptr<KvoTovani::Connections> registry;
    std::unique_ptr<SeamConnection> seam;
    KvoTovani::ConnectionState* state = nullptr;
    QStringList signalsSeen;

private:
    template <class... Args>
    void on(void (KvoTovani::Connections::*signal)(Args...), const char* name)
    {
        QObject::connect(registry.get(), signal, registry.get(), [this, name](Args... args) {
            QStringList texts;
            (texts << ... << argText(QVariant::fromValue(args)));
            signalsSeen << QStringLiteral("%1(%2)").arg(QLatin1String(name), texts.join(QLatin1Char(',')));
        });
    }

    void record()
    {
        using C = KvoTovani::Connections;
        on(&C::showDialogSignal, "showDialogSignal");
        on(&C::chatJoined, "chatJoined");
        on(&C::chatJoinedBackground, "chatJoinedBackground");
        on(&C::chatJoinedAlready, "chatJoinedAlready");
        on(&C::chatLeft, "chatLeft");
        on(&C::clearChat, "clearChat");
        on(&C::clearChatDone, "clearChatDone");
        on(&C::chatLine, "chatLine");
        on(&C::clientTyping, "clientTyping");
        on(&C::supporterTyping, "supporterTyping");
        on(&C::updateUsernameAndPassword, "updateUsernameAndPassword");
        on(&C::clientNew, "clientNew");
        on(&C::clientUpdate, "clientUpdate");
        on(&C::clientGone, "clientGone");
        on(&C::userNew, "userNew");
        on(&C::userUpdate, "userUpdate");
        on(&C::userGone, "userGone");
        on(&C::chatEvent, "chatEvent");
    }
};

}  // namespace connections_test
