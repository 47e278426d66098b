/*
 * Ties a button to a path field: a click runs a modal file dialog and its result goes into the
 * field. Button text and dialog title both pass through xtr.
 */
#include "widgets/qtutils_browse.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>

namespace QtUtils {

BrowseFilesButton::BrowseFilesButton(const char* context, QLineEdit* edit, QAbstractButton* button)
    : QObject(button),
      m_context(context),
      m_edit(edit),
      m_button(button)
{
    // During construction this calls the class's own xtr, not a subclass's override.
    button->setText(xtr("&Browse...", nullptr));
    connect(button, &QAbstractButton::clicked, this, &BrowseFilesButton::buttonClicked);
    connect(edit, &QObject::destroyed, this, &QObject::deleteLater);
}

QString BrowseFilesButton::xtr(const char* text, const char* comment)
{
    return QCoreApplication::translate(m_context, text, comment);
}

void BrowseFilesButton::buttonClicked()
{
    const QString path = QFileDialog::getOpenFileName(nullptr, xtr("Select file", nullptr));
    // A cancelled dialog returns an empty path, which leaves the field's text alone.
    if (!path.isEmpty() && m_edit)
        m_edit->setText(path);
}

}  // namespace QtUtils
