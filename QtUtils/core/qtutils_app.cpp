/*
 * Registers the library's resources and a metatype at start-up, and keeps the version string that
 * a setter and a getter share.
 */
#include "core/qtutils_app.h"

#include "core/qtutils_vdb_optin.h"

#include <QCoreApplication>

// Q_INIT_RESOURCE may not be used inside a namespace.
static void registerResources()
{
    Q_INIT_RESOURCE(qtutils);
}

namespace QtUtils {

namespace {

// A function-local static is built on first use, so no order of static initialisation matters.
QString& storedVersion()
{
    static QString version;
    return version;
}

}  // namespace

void init()
{
    registerResources();
    qRegisterMetaType<QtUtils::VisualDebuggerInspect*>();
}

void setApplicationVersion(const QString& version)
{
    storedVersion() = version;
}

QString applicationVersion()
{
    return storedVersion();
}

QString applicationName()
{
    return QCoreApplication::applicationName();
}

}  // namespace QtUtils
