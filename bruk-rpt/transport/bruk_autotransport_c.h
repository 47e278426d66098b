// The transport's function interface: one server connection driven through
// plain functions with unmangled names over the opaque handle `autotransport`,
// with events delivered to plain callbacks and a user-data pointer.
//
// Behind a handle sit the transport settings, the transport selector
// (bruk_autotransport.h), the channel multiplexer (bruk_rptmux.h), the sink
// that turns multiplexer events into callbacks and the provider that asks the
// application for web-proxy credentials.
//
// Ownership: autotransport_new makes a handle and autotransport_delete frees
// it; nothing else may be called on it afterwards. autotransport_delete
// returns only when no call of the credentials callback is under way (unless
// called from inside that callback), so the application's pointer is never
// used after it. A buffer handed to a
// callback is a netbuf implementation pointer (netbuf::get_ptr) valid for the
// call only; autotransport_send takes a shared copy of the caller's buffer.
// The connection definition text belongs to the handle and stays valid until
// its next connect or its deletion.
//
// Threads: every function takes the global lock and may be called from any
// thread; autotransport_connect blocks and holds the lock only around its
// bookkeeping, so it must not be called with the lock held. Callbacks run
// with the global lock held, on socket poll threads, tunnel leg threads or
// the thread that disconnects: a callback must not wait for another thread
// that needs the lock. The credentials callback runs on the connecting
// thread of a tunnel attempt and may block it.
//
// Throws: nothing leaves these functions; failure is 0 for an int result, -1
// for a channel id and silence otherwise. An exception thrown by a callback is
// swallowed. bruk::create_connection_def_from_autotransport alone throws
// (":Error in 'create_connection_def_from_autotransport'" when the handle is
// not connected).
#pragma once

#include "transport/bruk_connection_def.h"

#include <cstdint>

struct autotransport;

extern "C" {

typedef void (*autotransport_data_fn)(void* user, int64_t channel, void* buffer);
typedef void (*autotransport_broken_fn)(void* user);
typedef void (*autotransport_queue_empty_fn)(void* user);
typedef void (*autotransport_channel_closed_fn)(void* user, int64_t channel);
typedef void (*autotransport_channel_error_fn)(void* user, int64_t channel, const char* text);
typedef void (*autotransport_pong_fn)(void* user, void* buffer);
// The bytes the connection read and has not yet handed to the data callback
// (a frame not yet whole, whole ones read before a pause), each time they
// cross a mebibyte up or down.
typedef void (*autotransport_incoming_fn)(void* user, int64_t bytes);
// Assigns value to the std::string that destination points to.
typedef void (*autotransport_string_setter)(void* destination, const char* value);
// Fills user name and password through the setters; 0 refuses.
typedef int (*autotransport_password_fn)(void* user, int retry, const char* realm, autotransport_string_setter set_user,
                                         void* user_destination, autotransport_string_setter set_password,
                                         void* password_destination);

void autotransport_string_return(void* destination, const char* value);

autotransport* autotransport_new();
// The first target given is kept as the original destination.
void autotransport_set_target(autotransport* handle, const char* target);
void autotransport_set_force_transport(autotransport* handle, const char* types);
void autotransport_set_http(autotransport* handle, int on);
void autotransport_set_https(autotransport* handle, int on);
void autotransport_set_wininethtml(autotransport* handle, int on);
void autotransport_set_httpt_port(autotransport* handle, int port);
// A null callback drops the provider; a selector keeps the provider it was
// made with.
void autotransport_set_http_password(autotransport* handle, autotransport_password_fn callback, void* user);
// The incoming-bytes callback of the connections made from now on, called
// like the others with the user data given to autotransport_connect; null
// (the default) calls none.
void autotransport_set_incoming(autotransport* handle, autotransport_incoming_fn callback);

// 1 once a transport is up and the handshake done, 0 when every attempt
// failed. timeout in seconds per attempt; negative means 7.
int autotransport_connect(autotransport* handle, long timeout, void* user, autotransport_data_fn data,
                          autotransport_broken_fn broken, autotransport_queue_empty_fn queue_empty,
                          autotransport_channel_closed_fn channel_closed, autotransport_channel_error_fn channel_error,
                          autotransport_pong_fn pong);
int64_t autotransport_open_channel_ssl(autotransport* handle, const char* name);
int64_t autotransport_open_channel(autotransport* handle, const char* name);
int autotransport_send(autotransport* handle, int64_t channel, void* buffer);
// Non-zero stops reading the connection (the server's sends then wait in
// its TCP window), zero resumes; the data callback may still come for what
// was read before. Nothing without a connection.
void autotransport_pause_receive(autotransport* handle, int paused);
void autotransport_close_channel(autotransport* handle, int64_t channel);
int autotransport_get_connection_def(autotransport* handle, const char** text, int* length);
void autotransport_disconnect(autotransport* handle);
void autotransport_delete(autotransport* handle);
}

namespace bruk {

// A new definition of the connected handle's grid, owned by the caller.
connection_def* create_connection_def_from_autotransport(autotransport* handle);

}  // namespace bruk
