// A style that counts what a tab bar asks it to measure: the size of one
// tab. A layout of the bar asks once for every tab it measures.
#pragma once

#include <QtCore/QSize>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleOption>

namespace gui_test {

class TabMeasures : public QProxyStyle {
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        if (type == CT_TabBarTab)
            ++asked;
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    mutable int asked = 0;
};

}  // namespace gui_test
