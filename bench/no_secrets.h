// The secret store of a benchmark's registry: the password comes with the
// connection, so nothing is read or kept, and a store that never answers
// keeps any stray question from reaching a keyring.
//
// GUI thread only, like every store; nothing throws.
#pragma once

#include "model/tovani_secret_store.h"

namespace bench {

class no_secrets : public KvoTovani::SecretStore {
public:
    void read(const QString&, QObject*, Done) override {}
    void write(const QString&, const QString&, QObject*, Done) override {}
    void remove(const QString&, QObject*, Done) override {}
};

}  // namespace bench
