// The client's "custom_fields" text that the details pane shows, from
// hostile servers. Any text parses; the name-to-value map is the fields with
// the later of two equal names winning. Fields built from the input and
// encoded the way a server does (Qt's percent encoding, twice over: once for
// the pair's value, once for the whole piece) read back exactly, whatever
// "&", "=", "#", "%" or "+" their texts hold.
#include "fuzz_console.h"
#include "fuzz_support.h"

#include "model/tovani_connections.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace {

using Field = KvoTovani::Connections::custom_field;

QString encoded(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

QString piece(const Field& field)
{
    const QString pairs =
        QStringLiteral("name=%1&type=%2&title=%3&value=%4")
            .arg(encoded(field.name), encoded(field.type), encoded(field.title), encoded(field.value));
    return encoded(pairs);
}

bool same(const Field& a, const Field& b)
{
    return a.name == b.name && a.type == b.type && a.title == b.title && a.value == b.value;
}

void checkMap(const QString& text, const QList<Field>& fields)
{
    QMap<QString, QString> expected;
    for (const Field& field : fields)
        expected.insert(field.name, field.value);
    fuzz::expect(KvoTovani::Connections::parseCustomFieldsMap(text) == expected,
                 "the map is not the fields with the later name winning");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start();
    fuzz::start_console();
    fuzz::input in(data, size);
    if ((in.byte() & 1) != 0) {
        const QString text = QString::fromStdString(in.rest());
        const QList<Field> fields = KvoTovani::Connections::parseCustomFields(text);
        fuzz::expect(fields.size() <= text.count(QLatin1Char('#')) + 1, "more fields than pieces");
        checkMap(text, fields);
        return 0;
    }
    QList<Field> built;
    QStringList pieces;
    while (!in.empty()) {
        Field field;
        field.name = QString::fromStdString(in.field());
        field.type = QString::fromStdString(in.field());
        field.title = QString::fromStdString(in.field());
        field.value = QString::fromStdString(in.field());
        built << field;
        pieces << piece(field);
    }
    // Empty pieces between separators are skipped.
    const QString text = QStringLiteral("#") + pieces.join(QStringLiteral("##")) + QStringLiteral("#");
    const QList<Field> fields = KvoTovani::Connections::parseCustomFields(text);
    fuzz::expect(fields.size() == built.size(), "a field was lost or made up");
    for (qsizetype i = 0; i < fields.size() && i < built.size(); ++i)
        fuzz::expect(same(fields[i], built[i]), "a field does not read back as sent");
    checkMap(text, fields);
    return 0;
}
