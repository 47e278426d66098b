/*
 * Keeps string settings in a QSettings object, converting UTF-8 std::string to QString on the way
 * in and back on the way out.
 */
#include "qsettings/bruk_qsettings_store.h"

#include <QSettings>
#include <QString>

namespace bruk {

namespace {

class qsettings_store : public settings_store {
public:
    qsettings_store(const std::string& organisation, const std::string& application)
        : store(QString::fromStdString(organisation), QString::fromStdString(application))
    {
    }

    std::string value(const std::string& key) const override
    {
        // An absent key yields an invalid QVariant, whose toString is empty, so callers cannot
        // tell a missing key from a stored empty value.
        return store.value(QString::fromStdString(key)).toString().toStdString();
    }

    void set_value(const std::string& key, const std::string& value) override
    {
        store.setValue(QString::fromStdString(key), QString::fromStdString(value));
    }

private:
    QSettings store;
};

}  // namespace

std::unique_ptr<settings_store> open_qsettings_store(const std::string& organisation, const std::string& application)
{
    return std::make_unique<qsettings_store>(organisation, application);
}

}  // namespace bruk
