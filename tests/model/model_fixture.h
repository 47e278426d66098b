// Shared pieces of the model tests: a model filled without a network, the
// flush of deferred deletions, and an inspector that records what it is shown.
#pragma once

#include "core/qtutils_vdb_optin.h"
#include "model/tovani_connection_state.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace model_test {

// Runs every deleteLater() posted so far.
inline void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A logged-in model of connection 7 with no Connection and no transport: the
// request double later tests build on.
struct LoggedInModel {
    KvoTovani::ConnectionState state{7, nullptr};
    LoggedInModel() { state.logged_in = true; }
};

class RecordingInspect : public QtUtils::VisualDebuggerInspect {
public:
    void addMember(QString name, QVariant value) override { members.append({name, value}); }
    void addNested(QString name, QtUtils::VisualDebuggerInspectable&) override { members.append({name, QVariant()}); }

    QList<QString> names() const
    {
        QList<QString> out;
        for (const auto& member : members)
            out << member.first;
        return out;
    }
    QVariant value(const QString& name) const
    {
        for (const auto& member : members) {
            if (member.first == name)
                return member.second;
        }
        return {};
    }

    QList<QPair<QString, QVariant>> members;
};

}  // namespace model_test
