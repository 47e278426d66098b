// The one way a link leaves the program: openLink hands an http, https or
// mailto URL to the desktop's default handler (bruk::generic_open, xdg-open)
// and answers true. Any other scheme, and a hand-over that fails, gets a
// debug line and false; links come from servers and visitors, so nothing else
// is ever started from one. The URL goes over in its encoded form, exactly as
// it was given (a "%20" stays "%20"). Any thread; throws nothing.
#pragma once

class QUrl;

namespace QtUtils {

bool openLink(const QUrl& url);

}  // namespace QtUtils
