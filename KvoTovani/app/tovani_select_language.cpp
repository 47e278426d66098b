/*
 * Asks for the interface language and applies each choice while the dialog is still open. The
 * box's entries carry the language codes, and choose() hands the code of the picked entry to
 * setLanguage().
 */
#include "app/tovani_select_language.h"

#include "app/tovani_main.h"
#include "core/qtutils_translations.h"
#include "widgets/qtutils_language_menu.h"

#include "ui_tovani_select_language.h"

namespace KvoTovani {

SelectLanguage::SelectLanguage() : m_form(std::make_unique<Ui::TovaniLanguage>())
{
    m_form->setupUi(this);
    connect(m_form->finish, &QPushButton::clicked, this, &QDialog::accept);
    // Queued: choosing refills the very combo box that emitted the signal.
    connect(m_form->language, &QComboBox::activated, this, &SelectLanguage::choose, Qt::QueuedConnection);
    QtUtils::TrEngineTranslator::translateUi(this, true);
}

// Defined here because deleting the form needs the complete Ui::TovaniLanguage, which the header
// only declares.
SelectLanguage::~SelectLanguage() = default;

void SelectLanguage::retranslateUi()
{
    m_form->retranslateUi(this);
    m_form->language->clear();
    QtUtils::fillCombo(m_form->language);
}

void SelectLanguage::choose(int index)
{
    setLanguage(m_form->language->itemData(index, Qt::UserRole).toString());
}

}  // namespace KvoTovani
