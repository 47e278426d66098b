/*
 * Walks a prepared list of attempts with a position that survives between calls, so a caller whose
 * transport turns out useless can ask again and get a later one. Each call builds the list if
 * needed, describes and tries attempts from that position, and on success records the attempt
 * packed in the caller's string and, on request, as settings that repeat it. The description
 * receiver and the password provider have to be set before the call that should use them.
 */
#include "transport/bruk_autotransport.h"

#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"

namespace bruk {

const char* const find_transport_e = "Could not find any working transport";

const long AutoTransport::default_timeout = 7;

namespace {

const fmt_dbg& log()
{
    static const fmt_dbg channel("AutoTransport", true);
    return channel;
}

}  // namespace

AutoTransport::AutoTransport(const settings_map& given, std::string& success)
    : last_success(success), test(given.count("test") != 0), settings(given)
{
}

void AutoTransport::set_report(report_fn_t fn, void* data)
{
    report_fn = fn;
    report_data = data;
}

void AutoTransport::set_httpt_password(const object<httpt_password>& provider)
{
    password = provider;
}

object<rptTransport> AutoTransport::get_next(const object<rptTransportSink>& sink, bool one_shot, long timeout,
                                             std::string* name, std::string* description,
                                             settings_map* reproduce)
{
    init();
    log().fmt_verbose("trying to get a transport");
    if (name)
        name->clear();
    // Cleared only after init, which needs the stored attempt to order the list; if nothing works,
    // the caller's string stays empty.
    last_success.clear();
    while (next < list.size()) {
        const attempt& c = list[next];
        object<rptTransport> result;
        if (!c.known()) {
            log().fmt_verbose("skipping method [%1%]", c.type());
        } else {
            const std::string text = c.description();
            log().fmt_verbose("%1%", text);
            if (report_fn)
                report_fn(report_data, text);
            if (description)
                *description = text;
            if (test) {
                // With test set nothing connects: the loop describes each remaining known attempt
                // and ends in the exception below.
                ++next;
                continue;
            }
            result = try_attempt(c, sink, timeout);
            // Neither transport made here throws from no_delay: a socket that
            // refuses the hint still carries the stream.
            if (no_delay && !result.empty())
                result->no_delay();
        }
        // Advances after failure and success alike, so the next call starts behind this attempt; c
        // still refers to its list entry.
        ++next;
        if (result.empty()) {
            if (one_shot)
                return result;
            continue;
        }
        log().fmt_verbose("success");
        last_success += c.pack();
        if (name)
            *name = c.type();
        if (reproduce)
            fill_reproduce(c, *reproduce);
        return result;
    }
    log().fmt_verbose("no working transport found");
    throw exception(find_transport_e);
}

void AutoTransport::fill_reproduce(const attempt& c, settings_map& reproduce)
{
    reproduce["force"] = c.type();
    for (const char* key : {"mtu", "wininethtml", "http", "https"}) {
        const std::string text = value(key);
        if (!text.empty())
            reproduce[key] = text;
    }
    // The setting names the HTTP and the HTTPS proxy alike; a detected proxy
    // would name only one of them.
    const std::string proxy_setting = value("http_proxy");
    if (!proxy_setting.empty())
        reproduce["http_proxy"] = proxy_setting;
    for (const auto& [key, text] : proxy_pairs)
        reproduce[key] = text;
}

}  // namespace bruk
