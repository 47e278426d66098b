// A receiver that counts the calls of its slots, for connections made by
// name (SLOT(...)).
#pragma once

#include <QObject>

namespace qt_test {

class Counter : public QObject {
    Q_OBJECT

public:
    int count = 0;

public slots:
    void hit() { ++count; }
    void retranslateUi() { ++count; }

signals:
    void fired();
};

}  // namespace qt_test
