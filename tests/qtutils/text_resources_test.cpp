// What rich text from outside may load: the program's own resources and
// nothing else, however the name is written - in a rich-text view, in the
// plain text taken from HTML, and in the check that keeps such HTML out of
// labels.
#include "core/qtutils_strings.h"
#include "core/qtutils_text_resources.h"
#include "support/scratch_dir.h"
#include "widgets/qtutils_textwidget.h"

#include <QImage>
#include <QPixmap>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

struct SourceCase {
    const char* name;
    const char* source;  // "%1" stands for the scratch folder
    bool isOwn;
};

// A scratch folder with a red image and a FIFO whose writer notes whether
// anyone ever opened the FIFO for reading; a reader that did would block
// until the writer closes, which it does at once, so a fault shows as a
// failed check and not as a hang.
class TextResources : public ::testing::TestWithParam<SourceCase> {
protected:
    void SetUp() override
    {
        QImage red(20, 20, QImage::Format_ARGB32);
        red.fill(Qt::red);
        ASSERT_TRUE(red.save(folder + QStringLiteral("/red.png")));
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        writer = std::thread([this] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            if (!released)
                fifoRead = true;
            if (fd >= 0)
                ::close(fd);
        });
    }

    void TearDown() override
    {
        released = true;
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (writer.joinable())
            writer.join();
        if (fd >= 0)
            ::close(fd);
    }

    QString sourceText() const { return QString::fromUtf8(GetParam().source).replace(QStringLiteral("%1"), folder); }
    QUrl source() const { return QUrl(sourceText()); }

    // The name as an image, a style sheet and a table background.
    QString hostileHtml() const
    {
        return QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"%1\"></head><body>"
                              "<img src=\"%1\"><table background=\"%1\"><tr><td>cell</td></tr></table>end"
                              "</body></html>")
            .arg(sourceText().toHtmlEscaped());
    }

    test_support::scratch_dir scratch{"text-resources"};
    const QString folder = QString::fromStdString(scratch.path());
    const std::string fifo = scratch.path() + "/fifo";
    std::thread writer;
    std::atomic<bool> released{false};
    std::atomic<bool> fifoRead{false};
};

int imageWidth(const QVariant& loaded)
{
    if (loaded.userType() == QMetaType::QPixmap)
        return loaded.value<QPixmap>().width();
    QImage image = loaded.value<QImage>();
    if (image.isNull())
        image.loadFromData(loaded.toByteArray());
    return image.width();
}

TEST_P(TextResources, TextWidgetLoadsOnlyTheProgramsOwnResources)
{
    const int ownWidth = QImage(QStringLiteral(":/qtutils_notification/info.png")).width();
    ASSERT_GT(ownWidth, 1);
    const int expectedWidth = GetParam().isOwn ? ownWidth : 1;

    QtUtils::TextWidget view(nullptr);
    // Where a plain browser would look up a relative name.
    view.setSearchPaths({folder});
    EXPECT_EQ(imageWidth(view.loadResource(QTextDocument::ImageResource, source())), expectedWidth);
    if (!GetParam().isOwn) {
        const QVariant sheet = view.loadResource(QTextDocument::StyleSheetResource, source());
        EXPECT_EQ(sheet.toString(), QString());
        EXPECT_EQ(sheet.toByteArray(), QByteArray());
    }

    view.setHtml(hostileHtml());
    view.resize(300, 200);
    view.show();
    view.grab();
    EXPECT_TRUE(view.toPlainText().endsWith(QStringLiteral("end")));
    EXPECT_EQ(imageWidth(view.document()->resource(QTextDocument::ImageResource, source())), expectedWidth);
    EXPECT_FALSE(fifoRead);
}

TEST_P(TextResources, PlainTextOfHtmlReadsNothing)
{
    EXPECT_TRUE(QtUtils::htmlToPlain(hostileHtml()).endsWith(QStringLiteral("cell\nend")));
    EXPECT_FALSE(fifoRead);
}

TEST_P(TextResources, OutsideNamesAreFoundWithoutReadingThem)
{
    for (const QString& html :
         {hostileHtml(), QStringLiteral("<img src=\"%1\">").arg(sourceText()),
          QStringLiteral("<table background=\"%1\"><tr><td>x</td></tr></table>").arg(sourceText()),
          QStringLiteral("<style>td { background-image: url(%1) }</style><table><tr><td>x</td></tr></table>")
              .arg(sourceText())})
        EXPECT_EQ(QtUtils::namesOutsideResources(html), !GetParam().isOwn) << html.toStdString();
    EXPECT_FALSE(fifoRead);
}

const SourceCase sourceCases[] = {
    {"DeviceZero", "/dev/zero", false},
    {"Fifo", "%1/fifo", false},
    {"LocalImagePath", "%1/red.png", false},
    {"LocalImageFileUrl", "file://%1/red.png", false},
    {"FifoFileUrl", "file://%1/fifo", false},
    {"RelativeName", "red.png", false},
    {"WebAddress", "http://127.0.0.1:9/red.png", false},
    {"OwnResourcePath", ":/qtutils_notification/info.png", true},
    {"OwnResourceUrl", "qrc:/qtutils_notification/info.png", true},
};

INSTANTIATE_TEST_SUITE_P(Sources, TextResources, ::testing::ValuesIn(sourceCases),
                         [](const ::testing::TestParamInfo<SourceCase>& tested) {
                             return std::string(tested.param.name);
                         });

}  // namespace

namespace {

TEST(OutsideResources, HtmlNamingNothingOutsideIsNotFlagged)
{
    for (const char* html : {"", "plain", "<p><b>bold</b> <a href=\"http://a.example/\">link</a></p>",
                             "<table bgcolor=\"red\"><tr><td style=\"color: blue\">x</td></tr></table>"})
        EXPECT_FALSE(QtUtils::namesOutsideResources(QString::fromUtf8(html))) << html;
}

}  // namespace
