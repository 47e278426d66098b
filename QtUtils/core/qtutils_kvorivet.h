// QtUtils::KvoRivet: starts the sibling remote-desktop program that the
// console has just downloaded and follows it through its status lines.
//
// The owner makes one with the program's bytes, adds arguments and calls
// start() once. A worker (KvoRivetThread) makes a private folder (mkdtemp,
// 0700) in the temporary directory ($TMPDIR, else /tmp), writes the program into it (created
// exclusively, 0700) beside a named pipe (0600), and starts the program
// without a shell, with the argument vector
//   program --wait-for-exit <addArg and addRawArgs words in call order>
//           --notification-file <pipe>
// It then reads status lines from the pipe (qtutils_kvorivet_status.h) until
// an end line or the end of the stream. A program that has not opened the
// pipe after pipeOpenTimeout (15 s) is given up on (FifoTimeout). Afterwards
// the pipe, the program file and the folder are removed.
//
// Signals reach the owner on the GUI thread: code(QString) per code line,
// status(bool,bool,bool) per status line, and done(bool) once at the very
// end, true when at least one code arrived. The launcher deletes itself
// after the worker is gone and emits done() from its destructor. Create,
// configure and start it on the GUI thread; nothing throws.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

namespace QtUtils {

class KvoRivet : public QObject {
    Q_OBJECT

public:
    explicit KvoRivet(const QByteArray& program);
    ~KvoRivet() override;
    KvoRivet(const KvoRivet&) = delete;
    KvoRivet& operator=(const KvoRivet&) = delete;

    // One argument, passed on unchanged as one word.
    void addArg(const QString& argument);
    void addArg(const QString& name, const QString& value);
    // A command-line text, split into words by shell quoting (double quotes
    // group words; nothing is expanded or run), each word passed on.
    void addRawArgs(const QString& text);
    // How long the reader waits for the program to open the pipe.
    void setPipeOpenTimeout(std::chrono::milliseconds timeout) { m_pipeOpenTimeout = timeout; }
    void start();

    static bool isSupported();

signals:
    void status(bool first, bool second, bool third);
    void code(const QString& code);
    void done(bool ok);

public slots:
    void setOk();

private:
    QByteArray m_program;
    QStringList m_arguments;
    std::chrono::milliseconds m_pipeOpenTimeout{15000};
    bool m_ok = false;
};

}  // namespace QtUtils
