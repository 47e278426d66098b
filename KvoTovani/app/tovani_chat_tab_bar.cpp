#include "app/tovani_chat_tab_bar.h"

#include <QtCore/QEvent>
#include <QtGui/QIcon>

namespace KvoTovani {

namespace {

// The parts of a tab's look that a style may size it by, as QTabBar tells
// them to the style.
namespace tabLook {
constexpr int hasIcon = 1;
constexpr int enabled = 2;
constexpr int current = 4;
constexpr int first = 8;
constexpr int last = 16;
constexpr int afterCurrent = 32;
constexpr int beforeCurrent = 64;
// The size QTabBar allows the tab at the least, with its title elided.
constexpr int minimum = 128;
}  // namespace tabLook

// Past this many looks per tab, most belong to titles no tab shows any more.
constexpr qsizetype tabLooksPerTab = 2;
constexpr qsizetype tabLooksKeptAnyway = 64;

}  // namespace

ChatTabBar::ChatTabBar(QWidget* parent) : QTabBar(parent), m_measuredWith(settings())
{
    // As the bar QTabWidget makes for itself.
    setObjectName(QStringLiteral("qt_tabwidget_tabbar"));
    setDrawBase(false);
}

ChatTabBar::Settings ChatTabBar::settings() const
{
    return {iconSize(), static_cast<int>(shape()), static_cast<int>(elideMode()), documentMode()};
}

ChatTabBar::Look ChatTabBar::lookOf(int index, int measure) const
{
    const int current = currentIndex();
    int state = measure;
    if (!tabIcon(index).isNull())
        state |= tabLook::hasIcon;
    if (isTabEnabled(index))
        state |= tabLook::enabled;
    if (index == current)
        state |= tabLook::current;
    if (index == 0)
        state |= tabLook::first;
    if (index == count() - 1)
        state |= tabLook::last;
    if (current >= 0 && index == current + 1)
        state |= tabLook::afterCurrent;
    if (index + 1 == current)
        state |= tabLook::beforeCurrent;
    return {tabText(index), state};
}

template <typename Measure>
QSize ChatTabBar::sizeOf(int index, int measure, Measure measured) const
{
    // Each layout asks from the first tab on: the settings are checked once
    // per layout, the icon size costs a question to the style.
    if (index == 0) {
        const Settings now = settings();
        if (now != m_measuredWith || m_sizes.size() > tabLooksPerTab * count() + tabLooksKeptAnyway) {
            m_sizes.clear();
            m_measuredWith = now;
        }
    }
    const Look look = lookOf(index, measure);
    const auto known = m_sizes.constFind(look);
    if (known != m_sizes.cend())
        return *known;
    const QSize size = measured();
    m_sizes.insert(look, size);
    return size;
}

QSize ChatTabBar::tabSizeHint(int index) const
{
    if (index < 0 || index >= count())
        return QTabBar::tabSizeHint(index);
    return sizeOf(index, 0, [&] { return QTabBar::tabSizeHint(index); });
}

QSize ChatTabBar::minimumTabSizeHint(int index) const
{
    if (index < 0 || index >= count())
        return QTabBar::minimumTabSizeHint(index);
    return sizeOf(index, tabLook::minimum, [&] { return QTabBar::minimumTabSizeHint(index); });
}

bool ChatTabBar::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::ScreenChangeInternal:
        m_sizes.clear();
        break;
    default:
        break;
    }
    return QTabBar::event(event);
}

}  // namespace KvoTovani
