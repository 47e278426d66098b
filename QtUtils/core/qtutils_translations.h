// The one Qt translator of the process, answering Qt's translation requests
// from the server-supplied table set (bruk::tr_engine), and the map from Qt's
// translation contexts (class and form names) to the set's context names.
//
// TrEngineTranslator keeps the configured language (what the user chose: a
// code, name or native name, or "" to follow the system) and the effective
// one (the set's code in use): the configured language when the set knows it,
// else the set's best match for the preferred languages of the environment
// (bruk::match_system, "en" when nothing fits). Before the first useEngine it
// is not installed and setLanguage only stores; from then on it is installed
// for good, and every useEngine and setLanguage recomputes the effective
// language and emits retranslateUi() once, reaching every object registered
// through translateUi (each once, however often it registered). The layout
// direction is always left to right.
//
// A request the set cannot answer gives the source rendered for widgets with
// the set's substitutions applied; nothing is reported.
//
// The translator is created on first use and never destroyed. GUI thread
// only: the translator, the context map and every registered object. Nothing
// throws into Qt.
#pragma once

#include "tr/bruk_tr_engine.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QTranslator>

#include <string>

class QObject;

namespace QtUtils {

// Translates requests in Qt context qtContext under the set's engineContext;
// a later call for the same Qt context replaces the earlier one.
void mapContext(const char* qtContext, const char* engineContext);

// One translation request. Null arguments leave their field empty; the
// context is replaced by its mapped name when mapContext registered one.
class translation_call {
public:
    translation_call(const char* context, const char* source, const char* comment, const char* extra);

    // The set's widget text of the source in language, else the fallback
    // rendering described above.
    QString tr_engine_translation(const bruk::tr_engine& engine, const std::string& language) const;

    std::string context;
    std::string source;
    std::string comment;
    std::string extra;
};

class TrEngineTranslator : public QTranslator {
    Q_OBJECT

public:
    // One entry of the language menu: a separator between the fully
    // translated languages and the others, or a language shown as
    // "native (name)"; code is empty for the system's language, so that
    // choosing it means following the system; current marks the effective
    // language.
    struct LanguageEntry {
        bool separator = false;
        QString text;
        QString code;
        bool current = false;
    };

    static TrEngineTranslator* get();

    void useEngine(const bruk::tr_engine& engine, bool flag);
    static void setLanguage(std::string language);
    void clean_lang(bool flag);
    // Connects retranslateUi() to object's slot retranslateUi() and, when now
    // is true, calls that slot once at once. A null object is ignored.
    static void translateUi(QObject* object, bool now);

    // The set's offered languages for the language menu and list.
    QList<LanguageEntry> languageEntries() const;
    const std::string& effectiveLanguage() const { return m_effective; }

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override;
    bool isEmpty() const override;

signals:
    void retranslateUi(QPrivateSignal);

private:
    TrEngineTranslator() = default;

    std::string m_configured;
    std::string m_effective;
    bool m_in_use = false;
    bruk::tr_engine m_engine;
    // The objects registered through translateUi, each until destroyed.
    QSet<const QObject*> m_registered;
};

}  // namespace QtUtils
