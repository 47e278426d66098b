// The chat history's list rebuilt for a search and for its end, over 1,000
// and over 10,000 past chats whose lines are all cached: one search word
// found in each chat's record, the other only in the lines of every second
// chat. Each run first receives one chat's lines again, as while a search
// fetches them, so the index takes a chat's words anew before the search.
// Both sizes timed in one run and reported as
// the growth ratio: the search keeps ten times as many chats in the large
// case, so what does not grow with them is what brings the ratio below 10.
#include "bench_growth.h"
#include "bench_qt_app.h"

#include "app/tovani_chat_history.h"

#include "core/qtutils_variant.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

using Record = QMap<QString, QString>;

struct History {
    explicit History(int chats)
    {
        QList<Record> records;
        for (int n = 0; n < chats; ++n) {
            records << Record{{"httpSid", QStringLiteral("chat%1").arg(n)},
                              {"createdTime", QString::number(1700000000 + (n * 7919) % chats)},
                              {"nick", QStringLiteral("Visitor %1 alpha").arg(n)},
                              {"supporter_nick", QStringLiteral("Supporter")},
                              {"is_client", QStringLiteral("1")}};
        }
        panel.receivedChats(QtUtils_makeQVariant(records));
        for (int n = 0; n < chats; ++n)
            panel.receivedText(QStringLiteral("chat%1").arg(n), QtUtils_makeQVariant(lines(n)));
        search = panel.findChild<QLineEdit*>(QStringLiteral("searchInput"));
        panel.refresh();
    }

    // A chat's lines arrive, then a search that keeps every second chat,
    // then its end.
    int run()
    {
        panel.receivedText(QStringLiteral("chat0"), QtUtils_makeQVariant(lines(0)));
        search->setText(QStringLiteral("alpha, beta"));
        panel.refresh();
        const int found = panel.m_model->rowCount();
        search->clear();
        panel.refresh();
        return found;
    }

    static QList<Record> lines(int chat)
    {
        QList<Record> result;
        for (int line = 0; line < 3; ++line) {
            const QString word = line == 2 && chat % 2 == 0 ? QStringLiteral("beta") : QStringLiteral("gamma");
            result << Record{{"sent", QString::number(1700000000 + line)},
                             {"text",
                              QStringLiteral("<--!TXTS!-->Hello, a question about <b>%1</b> "
                                             "please<--!TXTE!-->")
                                  .arg(word)}};
        }
        return result;
    }

    KvoTovani::ChatHistoryWidget panel;
    QLineEdit* search = nullptr;
};

void bm_chat_history_rebuild_growth(benchmark::State& state)
{
    bench::ensure_offscreen_application<QApplication>("bench_chat_history");
    History small(1000);
    History large(10000);
    bench::report_growth(state, small, large, [](History& history) { return history.run(); });
}

BENCHMARK(bm_chat_history_rebuild_growth)->Unit(benchmark::kMillisecond);

}  // namespace
