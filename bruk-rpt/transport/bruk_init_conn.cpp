/*
 * Runs connection-layer start-up steps that currently have nothing to do.
 */
#include "transport/bruk_init_conn.h"

namespace bruk {

void init_util_sock() {}

void init_conn_at_() {}

void init_conn_w3proxy_() {}

void init_conn()
{
    init_conn_at_();
    init_conn_w3proxy_();
}

}  // namespace bruk
