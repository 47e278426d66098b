// The chat-information link and the rule for links handed to the desktop.
//
// The link is the configured base URL with the chat's parameters applied to
// its query: "CHAT_HTTP_ID" = the chat id, then the server's notification
// parameters for the chat ("k=v&k=v", percent-encoded by the server). The
// chat id is percent-encoded before the pairs are split, so an id holding
// "&", "=", "+" or "%" stays one value and adds no parameter; ids of letters,
// digits and "-._~" give the same text either way. A pair with an empty value
// removes that parameter from the base URL.
//
// Links from servers and visitors go to the desktop only for http, https
// and mailto.
//
// Pure functions over values; any thread; nothing throws but allocation.
#pragma once

#include <QtCore/QString>

namespace KvoTovani {

QString chatInfoUrl(const QString& base, const QString& chat, const QString& notificationParameters);

// True for a link whose scheme is http, https or mailto (any case).
bool isOpenableLink(const QString& link);

}  // namespace KvoTovani
