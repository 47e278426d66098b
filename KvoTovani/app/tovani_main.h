// The console's start-up: the command-line modes, the interface language and
// the hand-over of links to a separate browser process.
//
// main() (the executable's) calls choosePlatform() before it makes the
// application object, settlePlatform() once it exists, then KvoTovani::main. KvoTovani::main
// returns the exit status of the modes that end by returning (language
// query, browser mode, hand-over to a running console); a normal run never
// returns: it ends the process with status 0 once the event loop is left.
//
// GUI thread only; nothing throws.
#pragma once

#include <QString>
#include <QStringList>

namespace KvoTovani {

// Without a display named in the environment (and no platform chosen by the
// caller), Qt is told to fall back to its offscreen platform, so the modes
// that open no window still run.
void choosePlatform();
void settlePlatform();
// False when the application runs offscreen only because no display was
// found; a normal run then refuses to start.
bool hasDisplay();

int main(const QStringList& arguments);

// Stores "lang" and applies it to the translator.
void setLanguage(const QString& code);
// Starts this program again, detached, as a browser process for the URL;
// only for http, https and mailto links, anything else is a debug line.
void webBrowser(const QString& url);

}  // namespace KvoTovani
