// The typed form of the netbuf function table.
//
// netbuf::install takes the table as 25 untyped words; this is what each word
// holds, in entry order, so that the handle and an implementation agree on
// every signature. `buf` and `iter` are an implementation's own objects, seen
// by the handle only as opaque pointers. `back` flags choose the end of the
// buffer (non-zero: the back). Entries must not throw anything but
// std::bad_alloc.
#pragma once

#include <cstdint>

struct netbuf_table {
    void (*init)();
    void (*free)(void* buf);
    void* (*create)();
    void* (*copy)(void* buf, int offset, int length);
    int (*size)(void* buf);
    void (*append)(void* dest, void* source, int back);
    void (*append_raw)(void* buf, char* block, int length, int back);
    char* (*allocate)(void* buf, int count, int back);
    void (*wish_allocate)(void* buf, int wish, int back, char** data, int* granted);
    void (*front)(void* buf, const char** data, int* length, int maximum);
    void (*erase)(void* buf, int count, int back);
    void (*take)(void* buf, char* dest, int count, int remove, int back);
    void* (*zero)();
    void (*mem_free)(void* block);
    void (*iter_free)(void* iter);
    void* (*iter_new)(void* buf);
    void* (*iter_copy)(void* iter);
    bool (*iter_valid)(void* iter);
    void (*iter_get)(void* iter, const char** data, int* length);
    void (*iter_next)(void* iter);
    char* (*raw_alloc)(int count);
    int64_t (*counter)(int type);
    void (*append_wrap)(void* buf, char* data, int length, int back, bool writable, void (*release)(void*),
                        void* user);
    int (*find)(void* buf, char byte, int maximum);
    int (*compare)(void* buf, const char* data, int length);
};
