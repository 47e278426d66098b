// tovani-probe [--password TEXT] [--answer yes|no]
//
// The console's model side without a window, driven by JSON commands on
// standard input and reporting as JSON lines on standard output; debug lines
// go to standard error. It starts like the console: the same settings store,
// data files from its own folder, the same secrets, and the connections the
// settings ask for.
#include "probe_commands.h"
#include "probe_hooks.h"
#include "probe_input.h"
#include "probe_json.h"
#include "probe_signals.h"

#include "core/qtutils_app.h"
#include "model/tovani_app_identity.h"
#include "model/tovani_connections.h"
#include "model/tovani_runtime_start.h"

#include <QtCore/QJsonObject>
#include <QtCore/QStringList>
#include <QtGui/QGuiApplication>

#include <cstdio>
#include <optional>

namespace {

struct Options {
    std::optional<QString> password;
    bool answerYes = false;
};

std::optional<Options> parseOptions(const QStringList& arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments.at(i);
        if (i + 1 >= arguments.size())
            return std::nullopt;
        const QString& value = arguments.at(++i);
        if (word == QLatin1String("--password"))
            options.password = value;
        else if (word == QLatin1String("--answer") && (value == QLatin1String("yes") || value == QLatin1String("no")))
            options.answerYes = value == QLatin1String("yes");
        else
            return std::nullopt;
    }
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::optional<Options> options = parseOptions(QCoreApplication::arguments());
    if (!options) {
        std::fputs("usage: tovani-probe [--password TEXT] [--answer yes|no]\n", stderr);
        return 2;
    }
    QtUtils::init();
    QCoreApplication::setOrganizationName(QStringLiteral("QUOR"));
    QCoreApplication::setApplicationName(QStringLiteral("Kvo Tovani"));
    QtUtils::setApplicationVersion(QString::fromLatin1(KvoTovani::app_version));
    KvoTovani::startRuntime();

    TovaniProbe::ProbeHooks hooks(options->password, options->answerYes);
    KvoTovani::installUiHooks(&hooks);

    KvoTovani::Connections* registry = KvoTovani::connections();
    KvoTovani::loadBestTranslations();
    TovaniProbe::SignalPrinter printer(registry);
    QObject::connect(&registry->m_changed, &QtUtils::ThrottledSignal::signal, &app, [] {
        TovaniProbe::writeLine(QJsonObject{{"signal", "changed"}});
    });
    QObject::connect(&registry->m_canned_changed, &QtUtils::ThrottledSignal::signal, &app, [] {
        TovaniProbe::writeLine(QJsonObject{{"signal", "cannedChanged"}});
    });

    TovaniProbe::Commands commands(*registry);
    TovaniProbe::InputReader input([&commands](const QByteArray& line) { commands.run(line); },
                                   [&commands] { commands.quit(); });
    return app.exec();
}
