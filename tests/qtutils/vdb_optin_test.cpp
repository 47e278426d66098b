// The slot is found by name at run time, so a mistyped signature compiles
// fine and only these checks catch it.
#include "core/qtutils_variant.h"
#include "core/qtutils_vdb_optin.h"

#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

class Recorder : public QtUtils::VisualDebuggerInspect {
public:
    void addMember(QString name, QVariant value) override { lines.append(name + "=" + value.toString()); }
    void addNested(QString name, QtUtils::VisualDebuggerInspectable& object) override
    {
        lines.append(name + (object.qtutils_vdb_self().isValid() ? "=valid" : "=invalid"));
        object.qtutils_vdb_inspect(this);
    }
    QStringList lines;
};

class Nested : public QtUtils::VisualDebuggerInspectable {
public:
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect) override
    {
        inspect->addMember("m_inner", QtUtils_makeQVariant(QString("deep")));
    }
};

}  // namespace

class InspectedObject : public QObject {
    Q_OBJECT

public slots:
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
    {
        inspect->addMember("m_port", 3);
        inspect->addNested("m_nested", m_nested);
    }

private:
    Nested m_nested;
};

namespace {

TEST(Inspect, OptedInObjectReportsItsFieldsAndNestedValues)
{
    InspectedObject object;
    Recorder recorder;
    EXPECT_TRUE(QtUtils::invokeInspect(&object, &recorder));
    EXPECT_EQ(recorder.lines, (QStringList{"m_port=3", "m_nested=invalid", "m_inner=deep"}));
}

TEST(Inspect, InvokeFailsQuietlyOnObjectsThatDidNotOptIn)
{
    QObject plain;
    Recorder recorder;
    EXPECT_FALSE(QtUtils::invokeInspect(&plain, &recorder));
    EXPECT_FALSE(QtUtils::invokeInspect(nullptr, &recorder));
    EXPECT_TRUE(recorder.lines.isEmpty());
}

}  // namespace

#include "vdb_optin_test.moc"
