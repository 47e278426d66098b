// QtUtils::BrowseFilesButton: a "&Browse..." button (translated in the
// caller's context) beside a path field; a click opens the open-file dialog
// ("Select file") and puts the chosen path into the line edit. A child of the
// button; it deletes itself when the line edit is destroyed. `context` must
// outlive the object (a string literal). GUI thread only; throws nothing.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QLineEdit;

namespace QtUtils {

class BrowseFilesButton : public QObject {
    Q_OBJECT

public:
    BrowseFilesButton(const char* context, QLineEdit* edit, QAbstractButton* button);

    virtual QString xtr(const char* text, const char* comment);

private slots:
    void buttonClicked();

private:
    const char* m_context;
    QPointer<QLineEdit> m_edit;
    QPointer<QAbstractButton> m_button;
};

}  // namespace QtUtils
