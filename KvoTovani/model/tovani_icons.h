// The icons of view rows by resource path, each loaded once: a refresh asks
// for one per row, and loading reads the image file.
//
// GUI thread only (the cache is not shared); needs the application object.
// Nothing throws but allocation.
#pragma once

#include <QtGui/QIcon>

namespace KvoTovani {

// The icon of the file at `path` (":/tovani_icons/..."), from the cache.
QIcon rowIcon(const char* path);

}  // namespace KvoTovani
