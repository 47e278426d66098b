// Replies to requests on hostile batches. Requests of every reply type are
// pending when the batch arrives; the batch's reply commands are handled as
// the dispatcher hands them over. Every request gets at most one outcome,
// and exactly one once its model is gone; a handled reply leaves the cursor
// at the end of the batch or just after its "!reply-end".
//
// The first byte picks the form. Odd: the rest is a payload of any lines.
// Even: the rest builds one well-formed reply per request type, in order,
// each followed by a stray command line; every body is read back exactly as
// built, whatever its lines hold ("!reply-end" and "!reply-begin" included).
#include "fuzz_console.h"
#include "fuzz_support.h"

#include "core/qtutils_variant.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_line_codec.h"
#include "model/tovani_payload.h"
#include "model/tovani_reply.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariant>

#include <array>
#include <memory>
#include <vector>

namespace {

using KvoTovani::LineCursor;
using KvoTovani::LineList;
using KvoTovani::LineMap;
using KvoTovani::LineMapList;

const std::array<const char*, 6> types = {"?chat-history-from-to", "?chat-text", "?chat-html4",
                                          "?chat-plain",           "?chat-meta", "?chat-other"};

struct Issued {
    QString id;
    QString type;
    int outcomes = 0;
    QVariant value;
};

// Every request's outcomes are counted as they arrive.
std::vector<std::shared_ptr<Issued>> issueAll(KvoTovani::ConnectionState& state)
{
    std::vector<std::shared_ptr<Issued>> issued;
    for (const char* type : types) {
        KvoTovani::Request* request = state.makeRequest(QString::fromLatin1(type), 30);
        fuzz::expect(request != nullptr, "a logged-in model issued no request");
        auto record = std::make_shared<Issued>();
        record->id = request->m_id;
        record->type = request->m_type;
        QObject::connect(request, &KvoTovani::Request::data, [record](const QVariant& value) {
            ++record->outcomes;
            record->value = value;
        });
        QObject::connect(request, &KvoTovani::Request::error, [record](const QString&) { ++record->outcomes; });
        issued.push_back(record);
    }
    return issued;
}

void handle(KvoTovani::ConnectionState& state, const LineList& lines)
{
    const LineCursor end = lines.cend();
    LineCursor cursor = lines.cbegin();
    QString command;
    while (KvoTovani::get_line(command, cursor, end)) {
        if (command == QLatin1String("!reply-error")) {
            KvoTovani::handleReplyError(state, cursor, end);
        } else if (command == QLatin1String("!reply-begin")) {
            KvoTovani::handleReplyBegin(state, cursor, end);
            fuzz::expect(cursor == end || *(cursor - 1) == QLatin1String("!reply-end"),
                         "a reply stopped short of its end");
        }
        fuzz::expect(cursor - lines.cbegin() <= lines.size(), "a reply ran past the batch");
    }
}

QString text(fuzz::input& in)
{
    return QString::fromStdString(in.field());
}

LineMap mapFrom(fuzz::input& in)
{
    LineMap map;
    for (int entries = in.byte() % 4; entries > 0; --entries) {
        const QString key = text(in);
        map.insert(key.isEmpty() ? QStringLiteral("k") : key, text(in));
    }
    return map;
}

// One well-formed reply per issued request, with the values it must deliver.
LineList wellFormed(fuzz::input& in, const std::vector<std::shared_ptr<Issued>>& issued, QList<QVariant>& expected)
{
    LineList lines;
    for (const auto& request : issued) {
        lines << QStringLiteral("!reply-begin") << request->id;
        if (request->type == QLatin1String("?chat-history-from-to") || request->type == QLatin1String("?chat-text")) {
            LineMapList maps;
            for (int count = in.byte() % 4; count > 0; --count)
                maps << mapFrom(in);
            lines << QString::number(maps.size());
            for (const LineMap& map : maps)
                lines += KvoTovani::mapLines(map);
            expected << QtUtils_makeQVariant(maps);
        } else if (request->type == QLatin1String("?chat-html4") || request->type == QLatin1String("?chat-plain")) {
            const QString first = text(in);
            LineMap map = mapFrom(in);
            lines << first << KvoTovani::mapLines(map);
            map.insert(QStringLiteral("__text__"), first);
            expected << QtUtils_makeQVariant(map);
        } else if (request->type == QLatin1String("?chat-meta")) {
            const LineMap map = mapFrom(in);
            lines << KvoTovani::mapLines(map);
            // A body that starts with "!reply-end" is the empty one; no
            // request of the console asks for this type.
            const bool readsEmpty = !map.isEmpty() && map.firstKey() == QLatin1String("!reply-end");
            expected << QtUtils_makeQVariant(readsEmpty ? LineMap() : map);
        } else {
            for (int count = in.byte() % 4; count > 0; --count) {
                const QString line = text(in);
                lines << (line == QLatin1String("!reply-end") ? QStringLiteral("x") : line);
            }
            expected << QVariant();
        }
        lines << QStringLiteral("!reply-end") << QStringLiteral("!canned-changed");
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start();
    fuzz::start_console();
    fuzz::input in(data, size);
    const bool anyLines = (in.byte() & 1) != 0;

    auto state = std::make_unique<KvoTovani::ConnectionState>(7, nullptr);
    state->logged_in = true;
    const auto issued = issueAll(*state);

    if (anyLines) {
        const std::string rest = in.rest();
        handle(*state, KvoTovani::payloadLines(QByteArray::fromStdString(rest)));
    } else {
        QList<QVariant> expected;
        const LineList lines = wellFormed(in, issued, expected);
        handle(*state, lines);
        for (size_t i = 0; i < issued.size(); ++i) {
            fuzz::expect(issued[i]->outcomes == (expected[i].isValid() ? 1 : 0),
                         "a well-formed reply did not deliver exactly once");
            fuzz::expect(issued[i]->value == expected[i], "a well-formed reply delivered another value");
        }
    }
    for (const auto& request : issued)
        fuzz::expect(request->outcomes <= 1, "a request had more than one outcome");

    state.reset();
    fuzz::settle_console();
    for (const auto& request : issued)
        fuzz::expect(request->outcomes == 1, "a request ended without an outcome");
    return 0;
}
