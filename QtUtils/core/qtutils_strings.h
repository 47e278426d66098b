// Text helpers: conversion between QString and UTF-8 byte strings, joining,
// shortening (for a label, for a log message), escaping for buttons, HTML to
// plain text and weekday names.
//
// toUtf8, fromUtf8 and cutForLog are pure and may run on any thread. The
// first two keep every character, U+0000 included, and fromUtf8 decodes
// bytes that are not UTF-8 as replacement characters. htmlToPlain and
// dayOfWeek need the GUI thread (a text document; the application's
// translators). Nothing throws except allocation failures.
#pragma once

#include <QList>
#include <QString>

#include <string>

namespace QtUtils {

std::string toUtf8(const QString& text);
QString fromUtf8(const std::string& bytes);

// The non-empty strings in order with the separator between them.
QString join(const QList<QString>& list, const QString& separator);
// A text longer than limit cut to limit - 3 characters (none below 3; one
// less where the cut would split a surrogate pair) and "...".
QString shortenText(const QString& text, int limit);
// What one log message may hold: a line from a server or a visitor can be
// megabytes long, and the log keeps its messages.
constexpr qsizetype log_message_chars = 4096;
// A text longer than log_message_chars cut to at most that many characters
// (never inside a surrogate pair) and a marker saying how many were left out.
QString cutForLog(const QString& text);
// Every "&" doubled, so the text shows literally on a button or menu entry.
QString buttonEscape(const QString& text);
// The plain text of the HTML as a rich-text document renders it.
QString htmlToPlain(const QString& html);
// "Monday" for 0 to "Sunday" for 6, translated in context; "" for any other day.
QString dayOfWeek(const char* context, int day);

}  // namespace QtUtils
