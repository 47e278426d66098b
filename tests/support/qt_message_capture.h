// Collects every Qt message (debug, warning and the rest) while an object of
// it lives, from any thread, and passes each on to the handler installed
// before it. One capture at a time per process. Header only, so the test kit's
// library stays free of Qt; the Qt test areas include it.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace test_support {

class QtMessageCapture {
public:
    QtMessageCapture()
    {
        clear();
        previous() = qInstallMessageHandler(&QtMessageCapture::keep);
    }
    ~QtMessageCapture() { qInstallMessageHandler(previous()); }
    QtMessageCapture(const QtMessageCapture&) = delete;
    QtMessageCapture& operator=(const QtMessageCapture&) = delete;

    QStringList lines() const
    {
        const std::lock_guard<std::mutex> lock(mutex());
        return store();
    }
    bool contains(const QString& part) const
    {
        const std::lock_guard<std::mutex> lock(mutex());
        for (const QString& line : store()) {
            if (line.contains(part))
                return true;
        }
        return false;
    }
    void clear()
    {
        const std::lock_guard<std::mutex> lock(mutex());
        store().clear();
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex kept;
        return kept;
    }
    static QStringList& store()
    {
        static QStringList kept;
        return kept;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler kept = nullptr;
        return kept;
    }
    static void keep(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex());
            store().append(text);
        }
        if (previous())
            previous()(type, context, text);
    }
};

}  // namespace test_support
