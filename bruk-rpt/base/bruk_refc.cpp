/*
 * Deletes a counted object unless its own on_refc_delete() answers true.
 */
#include "base/bruk_refc.h"

namespace bruk {

void refc_obj_default_destroy::destroy(refc_obj_class* object)
{
    if (!object->on_refc_delete())
        delete object;
}

}  // namespace bruk
