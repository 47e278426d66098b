/*
 * Walks the translator's language entries in their order and appends each to a widget, as a
 * separator or as an item holding text and code. Both functions add to what is already there and
 * clear nothing.
 */
#include "widgets/qtutils_language_menu.h"

#include "core/qtutils_translations.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>

namespace QtUtils {

void fillMenu(QMenu* menu, bool checkable)
{
    for (const auto& entry : TrEngineTranslator::get()->languageEntries()) {
        if (entry.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(entry.text);
        action->setObjectName(entry.code);
        if (checkable) {
            action->setCheckable(true);
            action->setChecked(entry.current);
        }
    }
}

void fillCombo(QComboBox* box)
{
    for (const auto& entry : TrEngineTranslator::get()->languageEntries()) {
        if (entry.separator) {
            box->insertSeparator(box->count());
            continue;
        }
        box->addItem(entry.text, entry.code);
        // Separators count as items too, so the entry just added is at count() - 1.
        if (entry.current)
            box->setCurrentIndex(box->count() - 1);
    }
}

}  // namespace QtUtils
