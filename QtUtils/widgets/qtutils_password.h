// The password dialog: enterPassword asks for a user name and a password in a
// small modal dialog (it runs its own event loop) and writes them back on OK.
//
// Options (only these bits; others are a programming error): 1 hides the
// user-name row and leaves `user` as it was; 2 asks for the password twice
// and keeps the dialog open, with a warning, until both match; 4, with 2,
// also requires at least 6 characters of which at least 2 are digits. A null
// `remember` hides the remember box; otherwise the box shows and returns the
// flag. The focus starts in the password field when option 1 is set or
// `user` is not empty, else in the user-name field. The dialog keeps its
// width and takes the height its visible rows need. The message is shown as
// plain text, exactly as given (a realm from a proxy may hold markup). Texts
// of the dialog are translated in the caller's context. Cancel writes
// nothing back. It has the signature of QtUtils::PasswordPrompt, so the
// window side installs it with setPasswordPrompt(&enterPassword).
//
// GUI thread only; throws nothing except allocation failures.
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class QtUtilsEnterPassword;
}

namespace QtUtils {

// The option bits of enterPassword.
inline constexpr int noUserName = 1;
inline constexpr int repeatPassword = 2;
inline constexpr int strongPassword = 4;

bool enterPassword(const char* context, const QString& title, const QString& message, QString& user, QString& password,
                   bool* remember, int options);

// At least 6 characters, at least 2 of them digits.
bool isStrongPassword(const QString& password);

}  // namespace QtUtils

namespace qt_utils_pwd_private {

class enter_password : public QDialog {
    Q_OBJECT

public:
    enter_password(const char* context, int options);
    ~enter_password() override;

    virtual QString xtr(const char* text, const char* comment);
    Ui::QtUtilsEnterPassword& ui() { return *m_ui; }

    void done(int result) override;

private:
    std::unique_ptr<Ui::QtUtilsEnterPassword> m_ui;
    const char* m_context;
    int m_options;
};

}  // namespace qt_utils_pwd_private
