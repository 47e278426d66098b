// The chat history's list rebuilt for a search and for its end, over 1,000
// and over 10,000 past chats whose lines are all cached: one search word
// found in each chat's record, the other only in the lines of every second
// chat. Both sizes timed in one run and reported as the growth ratio, which
// should stay near 10 and at most 12: a rebuild must not grow faster than its
// chats.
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
        for (int n = 0; n < chats; ++n) {
            QList<Record> lines;
            for (int line = 0; line < 3; ++line) {
                const QString word = line == 2 && n % 2 == 0 ? QStringLiteral("beta") : QStringLiteral("gamma");
                lines << Record{{"sent", QString::number(1700000000 + line)},
                                {"text",
                                 QStringLiteral("<--!TXTS!-->Hello, a question about <b>%1</b> "
                                                "please<--!TXTE!-->")
                                     .arg(word)}};
            }
            panel.receivedText(QStringLiteral("chat%1").arg(n), QtUtils_makeQVariant(lines));
        }
        search = panel.findChild<QLineEdit*>(QStringLiteral("searchInput"));
        panel.refresh();
    }

    // A search that keeps every second chat, then its end.
    int run()
    {
        search->setText(QStringLiteral("alpha, beta"));
        panel.refresh();
        const int found = panel.m_model->rowCount();
        search->clear();
        panel.refresh();
        return found;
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
