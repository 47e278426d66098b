// The fixture of the settings dialog's tests: connections on the seam as in
// the window tests, the dialog and its pages found by node, and modal
// questions answered by a timer as soon as they open.
#pragma once

#include "gui_fixture.h"

#include "app/tovani_settings.h"
#include "model/tovani_connection.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>

#include <functional>
#include <memory>

namespace gui_test {

class SettingsTest : public GuiTest {
protected:
    void TearDown() override
    {
        delete dialog;
        guard.reset();
        settle();
        GuiTest::TearDown();
    }

    KvoTovani::Settings& makeDialog()
    {
        dialog = new KvoTovani::Settings;
        return *dialog;
    }

    template <class Page>
    Page* page(int node) const
    {
        return qobject_cast<Page*>(dialog->m_nodes.value(node).data());
    }

    QTreeWidgetItem* item(int node) const
    {
        for (QTreeWidgetItemIterator it(dialog->sectionTree()); *it; ++it) {
            if ((*it)->type() == node)
                return *it;
        }
        return nullptr;
    }

    QGroupBox* panel() const { return dialog->findChild<QGroupBox*>(QStringLiteral("panel")); }
    QPushButton* removeButton() const { return dialog->findChild<QPushButton*>(QStringLiteral("removeConnection")); }

    // Runs `act` on the first modal dialog of kind T once it is open; the
    // timer ends with the test.
    template <class T>
    void whenOpen(std::function<void(T*)> act)
    {
        auto* timer = new QTimer(guard.get());
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
            if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
                timer->stop();
                act(modal);
            }
        });
        timer->start();
    }

    QPointer<KvoTovani::Settings> dialog;
    std::unique_ptr<QObject> guard = std::make_unique<QObject>();
};

}  // namespace gui_test
