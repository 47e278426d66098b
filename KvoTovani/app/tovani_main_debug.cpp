// The debugging aids that "debug_options.txt" switches on.
#include "app/tovani_main_parts.h"
#include "app/tovani_watchdog.h"

#include "base/bruk_cgi.h"
#include "base/bruk_exception.h"
#include "base/bruk_xfile.h"

#include <QDebug>

#include <optional>
#include <string>

namespace KvoTovani {

void applyDebugOptions()
{
    try {
        std::string text;
        bruk::get_file(text, "debug_options.txt");
        const cgi_params options = cgi_parse_param(text, '&', '=');
        const auto found = options.find("monitor_process_time");
        if (found == options.end() || found->second.empty())
            return;
        // Only a number asks for the watchdog: a watchdog that kills the
        // process must not start from a typing error.
        const std::optional<long long> percent = KvoTovaniDebug::monitor_process_time_value(found->second);
        if (percent && *percent >= 0 && *percent <= 99)
            KvoTovaniDebug::monitor_process_time(static_cast<double>(*percent) / 100.0);
        else
            qDebug() << "monitor_process_time in debug_options.txt ignored, not a whole number from 0 to 99:"
                     << QString::fromStdString(found->second);
    } catch (const bruk::exception&) {
        qDebug() << "Could not read debug_options.txt, installation not done properly?";
    }
}

}  // namespace KvoTovani
