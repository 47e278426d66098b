#include "app/tovani_chat_tab_bar.h"

#include <QtCore/QEvent>
#include <QtGui/QIcon>

namespace KvoTovani {

namespace {

// The parts of a tab's look that a style may size it by, as QTabBar tells
// them to the style.
enum LookFlag : int {
    HasIcon = 1,
    Enabled = 2,
    Current = 4,
    First = 8,
    Last = 16,
    AfterCurrent = 32,
    BeforeCurrent = 64,
    // The size QTabBar allows the tab at the least, with its title elided.
    Minimum = 128,
};

// Past this many looks per tab, most belong to titles no tab shows any more.
constexpr qsizetype looksPerTab = 2;
constexpr qsizetype looksKeptAnyway = 64;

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
        state |= HasIcon;
    if (isTabEnabled(index))
        state |= Enabled;
    if (index == current)
        state |= Current;
    if (index == 0)
        state |= First;
    if (index == count() - 1)
        state |= Last;
    if (current >= 0 && index == current + 1)
        state |= AfterCurrent;
    if (index + 1 == current)
        state |= BeforeCurrent;
    return {tabText(index), state};
}

template <typename Measure>
QSize ChatTabBar::sizeOf(int index, int measure, Measure measured) const
{
    // Each layout asks from the first tab on: the settings are checked once
    // per layout, the icon size costs a question to the style.
    if (index == 0) {
        const Settings now = settings();
        if (!(now == m_measuredWith) || m_sizes.size() > looksPerTab * count() + looksKeptAnyway) {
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
    return sizeOf(index, Minimum, [&] { return QTabBar::minimumTabSizeHint(index); });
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
