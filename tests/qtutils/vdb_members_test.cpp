// Rendering of reported fields (one row per value type) and of tree labels.
#include "widgets/qtutils_vdb_extract.h"
#include "widgets/qtutils_vdb_member.h"

#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTreeWidgetItem>
#include <QUrl>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

struct MemberCase {
    std::string id;
    QString name;
    QVariant value;
    QString text;
    std::vector<QString> children;
};

void PrintTo(const MemberCase& member, std::ostream* out)
{
    *out << member.id;
}

std::vector<QString> childTexts(const QTreeWidgetItem& item)
{
    std::vector<QString> texts;
    for (int index = 0; index < item.childCount(); ++index)
        texts.push_back(item.child(index)->text(0));
    return texts;
}

class MemberExtract : public ::testing::TestWithParam<MemberCase> {};

TEST_P(MemberExtract, ShowsTheValueByItsType)
{
    const MemberCase& member = GetParam();
    QTreeWidgetItem item;
    QtUtils::vdbMemberExtract(&item, member.name, member.value);
    EXPECT_EQ(item.text(0), member.text);
    EXPECT_EQ(childTexts(item), member.children);
}

const QString url_text = QStringLiteral("http://ann@chat.example.net:8080/a%20b/c?x=1&y=%C3%A9#top");

INSTANTIATE_TEST_SUITE_P(
    Members, MemberExtract,
    ::testing::Values(
        MemberCase{"bool", "on", QVariant(true), "{on} bool=1", {}},
        MemberCase{"int", "count", QVariant(-42), "{count} int=-42", {}},
        MemberCase{"long_long", "big", QVariant(qint64(1) << 40), "{big} int=1099511627776", {}},
        MemberCase{"unsigned_shown_signed", "id", QVariant(std::numeric_limits<quint64>::max()), "{id} uint=-1", {}},
        MemberCase{"unsigned_int", "port", QVariant(8080u), "{port} uint=8080", {}},
        MemberCase{"double", "ratio", QVariant(0.125), "{ratio} float=0.125", {}},
        MemberCase{"unnamed", "", QVariant(7), "int=7", {}},
        MemberCase{"map_in_key_order",
                   "settings",
                   QVariant(QVariantMap{{"b", 2}, {"a", "x"}}),
                   "{settings} map_size=2",
                   {"{a} string=\"x\"", "{b} int=2"}},
        MemberCase{"list_of_two_strings",
                   "nicks",
                   QVariant(QVariantList{"ann", "bob"}),
                   "{nicks} list_size=2",
                   {"{0} string=\"ann\"", "{1} string=\"bob\""}},
        MemberCase{"string_list", "words", QVariant(QStringList{"w"}), "{words} list_size=1", {"{0} string=\"w\""}},
        MemberCase{"string", "nick", QVariant(QString("ann \"a\"")), "{nick} string=\"ann \"a\"\"", {}},
        MemberCase{"url_with_its_children",
                   "address",
                   QVariant(QUrl(url_text)),
                   "{address} url=\"http://ann@chat.example.net:8080/a b/c?x=1&y=\u00e9#top\"",
                   {"{authority} string=\"ann@chat.example.net:8080\"", "{encodedQuery} string=\"x=1&y=%C3%A9\"",
                    "{errorString} string=\"\"", "{fragment} string=\"top\"", "{host} string=\"chat.example.net\"",
                    "{password} string=\"\"", "{path} string=\"/a b/c\"", "{toLocalFile} string=\"\"",
                    "{userInfo} string=\"ann\"", "{userName} string=\"ann\""}},
        MemberCase{"url_password_masked",
                   "proxy",
                   QVariant(QUrl("http://ann:s3cret@proxy.example.net/")),
                   "{proxy} url=\"http://ann:********@proxy.example.net/\"",
                   {"{authority} string=\"ann:********@proxy.example.net\"", "{encodedQuery} string=\"\"",
                    "{errorString} string=\"\"", "{fragment} string=\"\"", "{host} string=\"proxy.example.net\"",
                    "{password} string=\"********\"", "{path} string=\"/\"", "{toLocalFile} string=\"\"",
                    "{userInfo} string=\"ann:********\"", "{userName} string=\"ann\""}},
        MemberCase{"invalid_url", "nowhere", QVariant(QUrl()), "{nowhere}", {}},
        MemberCase{"rect", "area", QVariant(QRect(1, 2, 10, 20)), "{area} pos=1,2 size=10x20", {}},
        MemberCase{"size", "box", QVariant(QSize(30, 40)), "{box} size=30x40", {}},
        MemberCase{"other_through_its_text", "day", QVariant(QDate(2026, 2, 28)), "{day} text=\"2026-02-28\"", {}},
        MemberCase{"invalid", "self", QVariant(), "{self}", {}}),
    [](const ::testing::TestParamInfo<MemberCase>& tested) { return tested.param.id; });

QString address(const QObject* object)
{
    return QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(object), 16).toUpper();
}

TEST(ObjectLabel, AddressClassNameTitleAndShortenedText)
{
    QPushButton button(QStringLiteral("Take chat"));
    button.setObjectName(QStringLiteral("take"));
    button.setWindowTitle(QStringLiteral("Chats"));
    EXPECT_EQ(QtUtils::vdbObjectLabel(&button),
              address(&button) + " [QPushButton] name=\"take\" title=\"Chats\" text=\"Take chat\"");

    QLabel label(QString(150, QLatin1Char('x')));
    EXPECT_EQ(QtUtils::vdbObjectLabel(&label),
              address(&label) + " [QLabel] text=\"" + QString(97, QLatin1Char('x')) + "...\"");

    QObject plain;
    EXPECT_EQ(QtUtils::vdbObjectLabel(&plain), address(&plain) + " [QObject]");
}

TEST(ObjectLabel, SecretFieldShowsTheMask)
{
    QLineEdit field(QStringLiteral("hunter2"));
    field.setEchoMode(QLineEdit::Password);
    EXPECT_EQ(QtUtils::vdbObjectLabel(&field), address(&field) + " [QLineEdit] text=\"********\"");
    EXPECT_EQ(QtUtils::vdbPropertyValue(&field, "text").toString(), "********");
    EXPECT_EQ(QtUtils::vdbPropertyValue(&field, "displayText").toString(), "********");
    field.setEchoMode(QLineEdit::PasswordEchoOnEdit);
    EXPECT_EQ(QtUtils::vdbPropertyValue(&field, "text").toString(), "********");

    field.setEchoMode(QLineEdit::Normal);
    EXPECT_EQ(QtUtils::vdbPropertyValue(&field, "text").toString(), "hunter2");
}

}  // namespace
