/*
 * Forwards each runtime log line to qDebug through a plain function registered as the callback.
 */
#include "core/qtutils_log.h"

#include "base/bruk_errlog.h"

#include <QtGlobal>

namespace QtUtils {

namespace {

void toQtDebug(const char* line)
{
    qDebug("%s", line);
}

}  // namespace

void bruk_qDebug()
{
    bruk::errlog::set_logline_callback_all(&toQtDebug);
}

}  // namespace QtUtils
