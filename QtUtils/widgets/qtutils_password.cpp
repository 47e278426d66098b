/*
 * Runs a modal dialog whose fields are filled from the caller's variables, and copies them back
 * only after it was accepted. The dialog checks the input itself, in done(), so exec() returns
 * Accepted only when the checks the options ask for have passed. Both sides read the same option
 * bits: the function shows or hides rows by them, the dialog decides which checks run.
 */
#include "widgets/qtutils_password.h"

#include "ui_qtutils_password.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <algorithm>

namespace QtUtils {

// The length counts UTF-16 code units, and isDigit() accepts the decimal digits of any script.
// "abcd12" passes; "abc12" is too short and "abcdef1" has only one digit.
bool isStrongPassword(const QString& password)
{
    const auto digits = std::count_if(password.cbegin(), password.cend(), [](QChar c) { return c.isDigit(); });
    return password.size() >= 6 && digits >= 2;
}

bool enterPassword(const char* context, const QString& title, const QString& message, QString& user, QString& password,
                   bool* remember, int options)
{
    Q_ASSERT((options & (noUserName | repeatPassword | strongPassword)) == options);
    qt_utils_pwd_private::enter_password dialog(context, options);
    Ui::QtUtilsEnterPassword& ui = dialog.ui();
    dialog.setWindowTitle(title);
    ui.description->setText(message);

    const bool withUser = (options & noUserName) == 0;
    ui.label_u->setVisible(withUser);
    ui.username->setVisible(withUser);
    if (withUser)
        ui.username->setText(user);
    ui.password->setText(password);
    const bool repeat = (options & repeatPassword) != 0;
    ui.label_r->setVisible(repeat);
    ui.repeat_password->setVisible(repeat);
    if (repeat)
        ui.repeat_password->setText(password);
    ui.remember->setVisible(remember != nullptr);
    if (remember)
        ui.remember->setChecked(*remember);
    if (!withUser || !user.isEmpty())
        ui.password->setFocus();
    else
        ui.username->setFocus();

    // Rows may have been hidden above, so the layout is recomputed first; otherwise
    // minimumSizeHint() could still count their height.
    dialog.layout()->activate();
    dialog.resize(dialog.width(), dialog.minimumSizeHint().height());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (withUser)
        user = ui.username->text();
    password = ui.password->text();
    if (remember)
        *remember = ui.remember->isChecked();
    return true;
}

}  // namespace QtUtils

namespace qt_utils_pwd_private {

// Keeps the context pointer, not a copy of the string, so the string must outlive the dialog.
enter_password::enter_password(const char* context, int options)
    : m_ui(std::make_unique<Ui::QtUtilsEnterPassword>()),
      m_context(context),
      m_options(options)
{
    m_ui->setupUi(this);
    // Closing this dialog as the last visible window must not end the application.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_ui->label_u->setText(xtr("&Username:", nullptr));
    m_ui->label_p->setText(xtr("&Password:", nullptr));
    m_ui->label_r->setText(xtr("&Repeat password:", nullptr));
    m_ui->remember->setText(xtr("&Remember password", nullptr));
}

enter_password::~enter_password() = default;

QString enter_password::xtr(const char* text, const char* comment)
{
    return QCoreApplication::translate(m_context, text, comment);
}

// Both accept() and reject() come through here. Returning before QDialog::done() leaves the dialog
// open with what was typed. With options 6 (2 + 4), "abc12" entered twice matches but fails the
// strength check, so the dialog stays.
void enter_password::done(int result)
{
    if (result == QDialog::Accepted && (m_options & QtUtils::repeatPassword) != 0) {
        const QString password = m_ui->password->text();
        if (password != m_ui->repeat_password->text()) {
            QMessageBox::warning(this, windowTitle(), xtr("Passwords should match.", nullptr));
            return;
        }
        if ((m_options & QtUtils::strongPassword) != 0 && !QtUtils::isStrongPassword(password)) {
            QMessageBox::warning(this, windowTitle(),
                                 xtr("Please enter strong password. Password should have at least 6 characters "
                                     "and 2 numbers in it.",
                                     nullptr));
            return;
        }
    }
    QDialog::done(result);
}

}  // namespace qt_utils_pwd_private
