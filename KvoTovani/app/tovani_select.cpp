/*
 * Holds one selection for all lists and announces its changes. An empty m_id means that nothing is
 * selected; the other fields may then be stale, so readers go through getSelection(). The fields
 * are written before the signals go out, so a slot called directly reads the new state.
 */
#include "app/tovani_select.h"

#include "core/qtutils_static_roots.h"
#include "core/qtutils_vdb_optin.h"

namespace KvoTovani {

void Select::select(QWidget* widget, Type type, int connection, const QString& id)
{
    m_widget = widget;
    m_type = type;
    m_connection_id = connection;
    m_id = id;
    // Lists that clear themselves on this signal may call noneSelected(); m_widget already names
    // the new list, so those calls change nothing.
    emit deselectExcept(widget);
    emit changed();
}

void Select::selectUnknown(QWidget* widget)
{
    m_widget = widget;
    m_id.clear();
    emit deselectExcept(widget);
    emit changed();
}

void Select::noneSelected(QWidget* widget)
{
    // Only the list that selected last may clear: after list B selects "7", a late call from list
    // A leaves "7" in place.
    if (m_id.isEmpty() || m_widget != widget)
        return;
    m_id.clear();
    emit changed();
}

bool Select::getSelection(Type& type, int& connection, QString& id) const
{
    if (m_id.isEmpty())
        return false;
    type = m_type;
    connection = m_connection_id;
    id = m_id;
    return true;
}

void Select::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("m_id"), m_id);
    inspect->addMember(QStringLiteral("m_connection_id"), m_connection_id);
    inspect->addMember(QStringLiteral("reinterpret_cast<qlonglong>(m_widget)"), reinterpret_cast<qlonglong>(m_widget));
    inspect->addMember(QStringLiteral("(int)m_type"), static_cast<int>(m_type));
    // These starting values are what the debugger shows when getSelection() returns false and
    // fills nothing: 0, -1 and an empty id.
    Type type = Type::Supporter;
    int connection = -1;
    QString id;
    inspect->addMember(QStringLiteral("getSelection(getSelection_t, getSelection_connid, getSelection_id)"),
                       getSelection(type, connection, id));
    inspect->addMember(QStringLiteral("(int)getSelection_t"), static_cast<int>(type));
    inspect->addMember(QStringLiteral("getSelection_connid"), connection);
    inspect->addMember(QStringLiteral("getSelection_id"), id);
}

Select* select()
{
    static Select* const one = [] {
        auto* made = new Select;
        QtUtils::visualDebuggerAddStaticRoot(made);
        return made;
    }();
    return one;
}

}  // namespace KvoTovani
