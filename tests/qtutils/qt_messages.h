// Collects Qt's debug and warning lines while the object lives, still
// passing them on to the previous handler. GUI thread tests only.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace qt_test {

class MessageCapture {
public:
    MessageCapture()
    {
        // Set before the handler is installed, because handle() drops whatever arrives while
        // current() is null. A message handler is a plain function with no object argument, so
        // this one static pointer leads it to the instance, and only one capture may live at a
        // time.
        current() = this;
        m_previous = qInstallMessageHandler(&MessageCapture::handle);
    }
    ~MessageCapture()
    {
        // The previous handler goes back first, so no message reaches handle() once the pointer is
        // null.
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    const QStringList& lines() const { return m_lines; }
    bool contains(const QString& part) const
    {
        for (const QString& line : m_lines) {
            if (line.contains(part))
                return true;
        }
        return false;
    }
    void clear() { m_lines.clear(); }

private:
    static MessageCapture*& current()
    {
        static MessageCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        MessageCapture* self = current();
        if (!self)
            return;
        self->m_lines.append(text);
        // Still null until qInstallMessageHandler() has returned in the constructor.
        if (self->m_previous)
            self->m_previous(type, context, text);
    }

    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

}  // namespace qt_test
