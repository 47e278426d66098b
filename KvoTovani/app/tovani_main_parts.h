// The pieces of start-up that KvoTovani::main runs, one unit each.
// GUI thread only; nothing throws.
#pragma once

#include <QString>
#include <QStringList>

namespace KvoTovani {

// The language query: the code that the table set in the named file matches
// for the user's languages, on standard output without a line end.
void writeLanguageQuery(const QStringList& arguments);
// Hands "lang" to the translator.
void applyLanguageSetting();
// The first start's language question, when "langChosen" is not set yet.
void chooseLanguageOnce();
// Browser mode: the URL goes to the desktop's opener. Returns the exit status.
int browseUrl(const QString& url);
// Starts the CPU-time watchdog when "debug_options.txt" asks for one.
void applyDebugOptions();
// The normal run's end: settings synced, output flushed, status 0.
[[noreturn]] void endProcess();

}  // namespace KvoTovani
