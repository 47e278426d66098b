/*
 * Answers Qt's text lookups from a bruk::tr_engine. Once useEngine has installed the single
 * translator, Qt calls translate, which builds a translation_call; that swaps Qt's context for the
 * engine's through a shared map and asks in the effective language. useEngine and setLanguage work
 * that language out in clean_lang, then emit retranslateUi to the objects registered through
 * translateUi. A language set before the first useEngine is only stored until then.
 */
#include "core/qtutils_translations.h"

#include "core/qtutils_strings.h"

#include "base/bruk_exception.h"
#include "tr/bruk_tr_apply.h"
#include "tr/bruk_tr_match.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <map>
#include <vector>

namespace QtUtils {

namespace {

std::map<std::string, std::string>& contextMap()
{
    static std::map<std::string, std::string> map;
    return map;
}

std::string orEmpty(const char* text)
{
    // Building a std::string from a null pointer is undefined, and translate passes a null extra.
    return text ? std::string(text) : std::string();
}

// Languages of the menu whose priority is below this are listed after a separator.
constexpr int full_translation_priority = 100;

}  // namespace

void mapContext(const char* qtContext, const char* engineContext)
{
    contextMap()[orEmpty(qtContext)] = orEmpty(engineContext);
}

translation_call::translation_call(const char* context_, const char* source_, const char* comment_,
                                   const char* extra_)
    : context(orEmpty(context_)), source(orEmpty(source_)), comment(orEmpty(comment_)), extra(orEmpty(extra_))
{
    // The map is read at construction, so a mapping added later does not reach an existing call;
    // an unmapped context stays as given.
    const auto mapped = contextMap().find(context);
    if (mapped != contextMap().end())
        context = mapped->second;
}

QString translation_call::tr_engine_translation(const bruk::tr_engine& engine, const std::string& language) const
{
    try {
        return fromUtf8(engine.translate(source, context.c_str(), "gui", language, true));
    } catch (const bruk::exception&) {
        // When the engine throws, the source text stands in, still passed through the engine's
        // substitution. The copy is needed because this method is const.
        std::string text = source;
        bruk::null_translation(text, "gui", false);
        return fromUtf8(engine.substitute(text));
    }
}

TrEngineTranslator* TrEngineTranslator::get()
{
    static TrEngineTranslator* const translator = new TrEngineTranslator;
    return translator;
}

void TrEngineTranslator::useEngine(const bruk::tr_engine& engine, bool flag)
{
    m_engine = engine;
    if (!m_in_use) {
        m_in_use = true;
        QCoreApplication::installTranslator(this);
    }
    // The effective language must be settled before the signal, since the slots it runs look their
    // texts up in it.
    clean_lang(flag);
    emit retranslateUi(QPrivateSignal());
}

void TrEngineTranslator::setLanguage(std::string language)
{
    TrEngineTranslator* translator = get();
    translator->m_configured = std::move(language);
    if (!translator->m_in_use)
        return;
    translator->clean_lang(false);
    emit translator->retranslateUi(QPrivateSignal());
}

void TrEngineTranslator::clean_lang(bool flag)
{
    std::string code;
    if (m_engine.get_language(m_configured, &code, nullptr, nullptr, nullptr))
        m_effective = code;
    else
        bruk::match_system(m_effective, m_engine, true, flag);
    // The cast fails under a plain QCoreApplication, which has no layout direction to set.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        QGuiApplication::layoutDirection() != Qt::LeftToRight)
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

void TrEngineTranslator::translateUi(QObject* object, bool now)
{
    if (!object)
        return;
    // Registered objects are remembered rather than found by a unique
    // connection, which searches every connection of the signal: with a
    // pane per open chat that made registering quadratic.
    TrEngineTranslator* translator = get();
    if (!translator->m_registered.contains(object)) {
        translator->m_registered.insert(object);
        // Dropping the pointer on destruction lets a new object at the same address be registered
        // and connected afresh.
        const auto forget = [translator, object] { translator->m_registered.remove(object); };
        connect(object, &QObject::destroyed, translator, forget, Qt::DirectConnection);
        connect(translator, SIGNAL(retranslateUi()), object, SLOT(retranslateUi()));
    }
    if (now)
        QMetaObject::invokeMethod(object, "retranslateUi");
}

QList<TrEngineTranslator::LanguageEntry> TrEngineTranslator::languageEntries() const
{
    std::vector<std::string> offered;
    m_engine.get_languages_nice(offered, full_translation_priority);
    std::string system;
    bruk::match_system(system, m_engine, true, false);

    QList<LanguageEntry> entries;
    for (const std::string& key : offered) {
        LanguageEntry entry;
        if (key == "-") {
            entry.separator = true;
            entries.append(entry);
            continue;
        }
        std::string code, name, native;
        if (!m_engine.get_language(key, &code, &name, &native, nullptr))
            continue;
        entry.text = fromUtf8(native + " (" + name + ")");
        // The language that matches the system keeps an empty code: if that is "de", its entry
        // carries "" while "fr" carries "fr".
        if (code != system)
            entry.code = fromUtf8(code);
        entry.current = code == m_effective;
        entries.append(entry);
    }
    return entries;
}

QString TrEngineTranslator::translate(const char* context, const char* sourceText, const char* disambiguation,
                                      int) const
{
    return translation_call(context, sourceText, disambiguation, nullptr).tr_engine_translation(m_engine, m_effective);
}

bool TrEngineTranslator::isEmpty() const
{
    // The base class looks only at loaded translation data, of which there is none here, and would
    // answer true.
    return false;
}

}  // namespace QtUtils
