#include "model/tovani_secret_store.h"

#include <QtCore/QTimer>

namespace KvoTovani {

namespace {

// Until the keyring is reachable, no secret is kept anywhere.
class NoKeyring : public SecretStore {
public:
    void read(const QString&, QObject* receiver, Done done) override { answer(receiver, std::move(done)); }
    void write(const QString&, const QString&, QObject* receiver, Done done) override
    {
        answer(receiver, std::move(done));
    }
    void remove(const QString&, QObject* receiver, Done done) override { answer(receiver, std::move(done)); }

private:
    static void answer(QObject* receiver, Done done)
    {
        QTimer::singleShot(0, receiver, [done = std::move(done)] {
            Result result;
            result.status = Status::Unavailable;
            result.error = QStringLiteral("no keyring");
            done(result);
        });
    }
};

}  // namespace

std::unique_ptr<SecretStore> makeKeyringStore()
{
    return std::make_unique<NoKeyring>();
}

}  // namespace KvoTovani
