/*
 * Creates one Updates object on the first call and returns it thereafter.
 */
#include "app/tovani_updates.h"

namespace KvoTovani {

Updates* updates()
{
    static Updates* const checker = new Updates;
    return checker;
}

}  // namespace KvoTovani
