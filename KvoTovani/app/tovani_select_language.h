// KvoTovani::SelectLanguage: the first start's question for the interface
// language, a dialog on the form TovaniLanguage. Choosing an entry of the
// combo box applies that language at once (KvoTovani::setLanguage), which
// retranslates the dialog and refills the box; Finish accepts.
//
// The dialog owns its form's widgets (Qt parents); the caller owns the
// dialog. GUI thread only; nothing throws.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TovaniLanguage;
}

namespace KvoTovani {

class SelectLanguage : public QDialog {
    Q_OBJECT

public:
    SelectLanguage();
    ~SelectLanguage() override;

public slots:
    void retranslateUi();
    void choose(int index);

private:
    std::unique_ptr<Ui::TovaniLanguage> m_form;
};

}  // namespace KvoTovani
