// The translator's language list in a menu or a combo box
// (TrEngineTranslator::languageEntries): a separator where the fully
// translated languages end, then one entry per language, "native (name)".
// The entry carries the language code, empty for the system's language: a
// menu action as its object name, a combo item as its data (a QString).
// GUI thread only; nothing throws except allocation failures.
#pragma once

class QComboBox;
class QMenu;

namespace QtUtils {

// Appends to the menu; checkable actions are checked for the effective language.
void fillMenu(QMenu* menu, bool checkable);
// Appends to the box; the effective language's item becomes the current one.
void fillCombo(QComboBox* box);

}  // namespace QtUtils
