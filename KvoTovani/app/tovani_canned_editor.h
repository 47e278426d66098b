// KvoTovani::CannedEdit: the dialog in which the supporter writes a new
// canned response, or changes or deletes an existing one, on the form
// TovaniCannedEdit; and the openers that the panel and the chat's hover
// actions call.
//
// Saving sends the whole record ("text", "category" and "keyword" as typed,
// every other key of the stored record unchanged) with
// Connections::updateCanned; deleting sends Connections::removeCanned. The
// console's own copy changes only when the server reports the change. When
// the connection has no model at the moment of saving, the dialog stays open
// with a warning and sends nothing, so the typed response is not lost.
//
// The openers make a dialog without a parent and show it modal; it deletes
// itself when closed. The dialog owns its form's widgets (Qt parents). GUI
// thread only; nothing throws.
#pragma once

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <memory>

namespace Ui {
class TovaniCannedEdit;
}

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class CannedEdit : public QDialog {
    Q_OBJECT

public:
    // A new response under a new id, its fields filled from record; Delete
    // is disabled.
    CannedEdit(int connectionId, const QMap<QString, QString>& record);
    // The existing response id, its fields filled from the connection's
    // current record (empty when there is none).
    CannedEdit(int connectionId, QString id);
    ~CannedEdit() override;

    // "seconds_random_random": the id a new response gets.
    static QString newId();

public slots:
    void accept() override;
    void remove();
    void retranslateUi();
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

private:
    void init_completer();
    void init_from_map(const QMap<QString, QString>& record);

    std::unique_ptr<Ui::TovaniCannedEdit> m_form;
    int m_connection_id;
    QString m_id;
};

// Open the editor for a new response filled from record (or from the texts
// given), or for the existing response id; each returns at once.
void cannedCreate(int connectionId, const QMap<QString, QString>& record);
void cannedCreate(int connectionId, QString text);
void cannedCreateWithKeyword(int connectionId, QString text, QString keyword);
void cannedCreateWithKeyword(int connectionId, QString text, QString category, QString keyword);
void cannedCreateWithCategory(int connectionId, QString text, QString category);
void cannedEdit(int connectionId, QString id);

}  // namespace KvoTovani
