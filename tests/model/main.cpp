// The model tests run in a GUI application on the offscreen platform (icons
// need one), in UTC and the C locale, whatever the calling environment says.
#include "support/fixed_environment.h"

#include <QtCore/QLocale>
#include <QtGui/QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    test_support::fix_environment();
    QGuiApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
