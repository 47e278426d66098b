/*
 * Each onOutcome packs the handler with a guarded pointer to its receiver and queues a delivery
 * function on the application's thread, to run once the future has an outcome. pcatch hands a
 * failure over as a value, so the delivery runs for failures too and turns them into ok false.
 */
#include "model/tovani_download_outcome.h"

#include "base/bruk_pcall.h"
#include "core/qtutils_exe_in_thread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QThread>

#include <memory>

namespace KvoTovani {

namespace {

struct BytesDelivery {
    QPointer<QObject> receiver;
    std::function<void(bool, const QByteArray&)> handler;
};

struct DoneDelivery {
    QPointer<QObject> receiver;
    std::function<void(bool)> handler;
};

void deliverBytes(std::shared_ptr<BytesDelivery> delivery, bruk::pcatch_t<netbuf> outcome)
{
    // The receiver is tested at delivery, not when the call was queued, because it may have been
    // destroyed in between.
    if (!delivery->receiver)
        return;
    if (!outcome.holds<netbuf>()) {
        delivery->handler(false, QByteArray());
        return;
    }
    const char* data = nullptr;
    int length = 0;
    outcome.get<netbuf>().whole(data, length);
    // QByteArray copies the data here, so a handler may keep the bytes after outcome is gone.
    delivery->handler(true, QByteArray(data, length));
}

void deliverDone(std::shared_ptr<DoneDelivery> delivery, bruk::pcatch_t<int> outcome)
{
    // Only the presence of an int counts as success; its value is ignored, so 0 is also ok.
    if (delivery->receiver)
        delivery->handler(outcome.holds<int>());
}

bruk::executor guiThread()
{
    return QtUtils::exe_in_thread(QCoreApplication::instance()->thread());
}

}  // namespace

void onOutcome(const bruk::fut<netbuf>& future, QObject* receiver,
               std::function<void(bool ok, const QByteArray& bytes)> handler)
{
    auto delivery = std::make_shared<BytesDelivery>(BytesDelivery{receiver, std::move(handler)});
    const bruk::executor gui = guiThread();
    bruk::pcall(gui, &deliverBytes, delivery, bruk::pcatch(gui, future));
}

void onOutcome(const bruk::fut<int>& future, QObject* receiver, std::function<void(bool ok)> handler)
{
    auto delivery = std::make_shared<DoneDelivery>(DoneDelivery{receiver, std::move(handler)});
    const bruk::executor gui = guiThread();
    bruk::pcall(gui, &deliverDone, delivery, bruk::pcatch(gui, future));
}

}  // namespace KvoTovani
