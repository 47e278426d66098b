/*
 * Adapts the QtUtils keyring to the SecretStore interface. Each request goes straight to the
 * keyring member with its key and receiver, while the caller's callback is wrapped so that the
 * answer's status, secret and error are translated before it runs. Callers hold the store only
 * through the base class pointer.
 */
#include "core/qtutils_keyring.h"
#include "model/tovani_secret_store.h"

namespace KvoTovani {

namespace {

SecretStore::Result fromKeyring(const QtUtils::Keyring::Result& answer)
{
    SecretStore::Result result;
    // There is no default case: a status added to the keyring needs its own case here, or the
    // result keeps the status it was constructed with.
    switch (answer.status) {
    case QtUtils::Keyring::Status::Ok:
        result.status = SecretStore::Status::Ok;
        break;
    case QtUtils::Keyring::Status::NotFound:
        result.status = SecretStore::Status::NotFound;
        break;
    case QtUtils::Keyring::Status::Unavailable:
        result.status = SecretStore::Status::Unavailable;
        break;
    case QtUtils::Keyring::Status::Locked:
        result.status = SecretStore::Status::Locked;
        break;
    case QtUtils::Keyring::Status::Failed:
        result.status = SecretStore::Status::Failed;
        break;
    case QtUtils::Keyring::Status::TimedOut:
        result.status = SecretStore::Status::TimedOut;
        break;
    }
    result.secret = answer.secret;
    result.error = answer.error;
    return result;
}

QtUtils::Keyring::Done forward(SecretStore::Done done)
{
    // The lambda owns the moved callback; the translated result is a temporary, so a callback must
    // copy whatever it keeps.
    return [done = std::move(done)](const QtUtils::Keyring::Result& answer) { done(fromKeyring(answer)); };
}

class KeyringStore : public SecretStore {
public:
    void read(const QString& key, QObject* receiver, Done done) override
    {
        m_keyring.read(key, receiver, forward(std::move(done)));
    }
    void write(const QString& key, const QString& secret, QObject* receiver, Done done) override
    {
        m_keyring.write(key, secret, receiver, forward(std::move(done)));
    }
    void remove(const QString& key, QObject* receiver, Done done) override
    {
        m_keyring.remove(key, receiver, forward(std::move(done)));
    }

private:
    QtUtils::Keyring m_keyring{QStringLiteral("Kvo Tovani")};
};

}  // namespace

std::unique_ptr<SecretStore> makeKeyringStore()
{
    return std::make_unique<KeyringStore>();
}

}  // namespace KvoTovani
