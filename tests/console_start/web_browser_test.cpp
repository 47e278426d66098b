// KvoTovani::webBrowser starts this executable again as a browser process,
// and only for web and mail links: links come from servers and visitors.
#include "app/tovani_main.h"

#include "support/scratch_dir.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

QStringList recordedUrls(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList urls;
    for (const QString& call : QString::fromUtf8(file.readAll()).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        const QStringList arguments = call.split(QLatin1Char('\n'));
        urls << (arguments.size() == 2 && arguments.at(0) == QLatin1String("webBrowser") ? arguments.at(1)
                                                                                         : QStringLiteral("?") + call);
    }
    return urls;
}

TEST(WebBrowser, OnlyWebAndMailLinksStartTheBrowserProcess)
{
    const test_support::scratch_dir dir("web-browser");
    const QString record = QString::fromStdString(dir.path() + "/calls");
    ::setenv("CONSOLE_START_RECORD", record.toLocal8Bit().constData(), 1);

    // Refused links first: a process one of them started would have begun
    // before the accepted ones, so it is in the record by the time they are.
    const char* const refused[] = {
        "file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/x",         "-help", "",
        "/usr/bin/xterm",     "data:text/html,hi",   "HTTP//missing-colon.example",
    };
    for (const char* url : refused)
        KvoTovani::webBrowser(QString::fromUtf8(url));
    const QStringList accepted = {
        QStringLiteral("https://example.com/chat?id=1&x=%20y"),
        QStringLiteral("http://example.com/"),
        QStringLiteral("HTTPS://EXAMPLE.COM/upper"),
        QStringLiteral("mailto:someone@example.com?subject=Hi"),
    };
    for (const QString& url : accepted)
        KvoTovani::webBrowser(url);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (recordedUrls(record).size() < accepted.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QStringList got = recordedUrls(record);
    got.sort();
    QStringList expected = accepted;
    expected.sort();
    EXPECT_EQ(got.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
}

}  // namespace
