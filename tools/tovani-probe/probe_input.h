// TovaniProbe::InputReader: standard input, cut into lines for the event
// loop. Each complete line goes to the line handler as it arrives; the end
// of the input (or a read error) calls the end handler once, after any last
// unterminated line.
//
// A line longer than 16 MiB is dropped whole with a log line, so a stray
// stream without line ends cannot grow memory without limit.
//
// Owned by the probe's main. GUI thread only; throws nothing.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QSocketNotifier>

#include <functional>

namespace TovaniProbe {

class InputReader : public QObject {
public:
    using LineHandler = std::function<void(const QByteArray& line)>;
    using EndHandler = std::function<void()>;

    InputReader(LineHandler onLine, EndHandler onEnd);

private:
    void readAvailable();
    void finish();

    LineHandler m_onLine;
    EndHandler m_onEnd;
    QSocketNotifier m_notifier;
    QByteArray m_pending;
    bool m_dropping = false;
};

}  // namespace TovaniProbe
