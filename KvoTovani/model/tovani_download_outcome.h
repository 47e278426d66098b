// Brings the outcome of a program download (or of any runtime future of
// bytes) to the GUI thread: `handler` runs there once, with ok and the
// bytes, or with ok false and no bytes when the future failed; it does not
// run when `receiver` is gone by then.
//
// The handler must not throw. Call on the GUI thread (the guard is made
// there); the future may complete on any thread. Throws nothing but
// allocation failures.
#pragma once

#include "base/bruk_fut.h"
#include "base/bruk_netbuf.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>

#include <functional>

namespace KvoTovani {

void onOutcome(const bruk::fut<netbuf>& future, QObject* receiver,
               std::function<void(bool ok, const QByteArray& bytes)> handler);

// The same for work that only reports success.
void onOutcome(const bruk::fut<int>& future, QObject* receiver, std::function<void(bool ok)> handler);

}  // namespace KvoTovani
