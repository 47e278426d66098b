// Plug-in interfaces, held by bruk::refc_obj.
//
// A plug-in takes a request together with a reply handler; the handler says
// on which executor its answer is to be delivered and receives the answer, an
// exception, or the news that the plug-in failed. The runtime contains no
// plug-in; the application forwards to one through these interfaces.
//
// Ownership: both are intrusively counted; the plug-in keeps the handler's
// refc_obj for as long as the request is open. Thread-safety and failures are
// the implementer's to state.
#pragma once

#include "base/bruk_executor.h"
#include "base/bruk_refc.h"

class netbuf;

namespace bruk {

class rpc_plugin_handle_reply_i : public refc_obj_class {
public:
    virtual executor get_executor() = 0;
    virtual void handle_reply(netbuf& answer) = 0;
    virtual void handle_exception(const exception& e) = 0;
    virtual void handle_plugin_error() = 0;
};

class rpc_plugin_i : public refc_obj_class {
public:
    virtual void send(const netbuf& request,
                      refc_obj<rpc_plugin_handle_reply_i, refc_obj_default_destroy> handler) = 0;
};

}  // namespace bruk
