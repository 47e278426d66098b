#include "model/tovani_request.h"

#include "core/qtutils_vdb_optin.h"

namespace KvoTovani {

Request::Request(const QString& type, const QString& id) : m_type(type), m_id(id) {}

Request::~Request()
{
    // Receivers of error() may run arbitrary code; nothing of this object is
    // read after the emissions start, so the id is taken first.
    const QString id = m_id;
    if (!m_emit) {
        m_emit = true;
        emit error(QStringLiteral("Request cancelled"));
    }
    emit clean(id);
}

void Request::emitData(QVariant value)
{
    if (m_emit)
        return;
    deleteLater();
    m_emit = true;
    emit data(value);
}

void Request::emitError(QString text)
{
    if (m_emit)
        return;
    deleteLater();
    m_emit = true;
    emit error(text);
}

void Request::timeout()
{
    emitError(QStringLiteral("Request timeout"));
}

void Request::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("m_emit"), m_emit);
    inspect->addMember(QStringLiteral("m_type"), m_type);
    inspect->addMember(QStringLiteral("m_id"), m_id);
}

}  // namespace KvoTovani
