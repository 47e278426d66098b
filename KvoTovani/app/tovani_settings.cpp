#include "app/tovani_settings.h"

#include "core/qtutils_translations.h"

namespace KvoTovani {

Settings::Settings(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("KvoTovani::Settings"));
    QtUtils::TrEngineTranslator::translateUi(this, true);
}

void Settings::newConnection(const QString& server)
{
    m_newServer = server.isNull() ? QStringLiteral("") : server;
}

void Settings::selectConnection(int connection)
{
    m_connection = connection;
}

void Settings::retranslateUi()
{
    setWindowTitle(tr("Settings"));
}

}  // namespace KvoTovani
