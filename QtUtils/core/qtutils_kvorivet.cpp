/*
 * Gathers the program's argument words, hands them with its bytes to a worker and relays the
 * worker's signals. The object's life is tied to the worker: the worker's destruction schedules
 * this object's deletion, and the destructor reports the outcome. That outcome stays false unless
 * a code signal has called setOk().
 */
#include "core/qtutils_kvorivet.h"

#include "core/qtutils_kvorivet_thread.h"

#include <QProcess>

namespace QtUtils {

KvoRivet::KvoRivet(const QByteArray& program) : m_program(program), m_arguments{QStringLiteral("--wait-for-exit")} {}

KvoRivet::~KvoRivet()
{
    // Connections still stand here, as ~QObject drops them later; slots run while this object is
    // already being destroyed.
    emit done(m_ok);
}

void KvoRivet::addArg(const QString& argument)
{
    m_arguments.append(argument);
}

void KvoRivet::addArg(const QString& name, const QString& value)
{
    addArg(name);
    addArg(value);
}

void KvoRivet::addRawArgs(const QString& text)
{
    m_arguments.append(QProcess::splitCommand(text));
}

void KvoRivet::start()
{
    // Not QDir::tempPath(): it makes a missing folder the empty path, which
    // would put the private folder into "/".
    QString temporary_dir = qEnvironmentVariable("TMPDIR");
    if (temporary_dir.isEmpty())
        temporary_dir = QStringLiteral("/tmp");
    auto* worker = new KvoRivetThread(m_program, m_arguments, temporary_dir, m_pipeOpenTimeout);
    connect(worker, &QObject::destroyed, this, &QObject::deleteLater);
    connect(worker, &KvoRivetThread::code, this, &KvoRivet::code);
    connect(worker, &KvoRivetThread::code, this, &KvoRivet::setOk);
    connect(worker, &KvoRivetThread::status, this, &KvoRivet::status);
    worker->start();
}

bool KvoRivet::isSupported()
{
    return true;
}

void KvoRivet::setOk()
{
    m_ok = true;
}

}  // namespace QtUtils
