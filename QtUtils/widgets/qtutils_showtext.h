// Tool-bar buttons with their text: showText(toolBar) attaches a
// ShowTextQToolBar (a child of the tool bar) that sets text under the icon on
// a horizontal tool bar and text beside it on a vertical one, on the tool bar
// and every tool button in it, now and whenever the orientation changes. GUI
// thread only; throws nothing.
#pragma once

#include <QObject>
#include <QPointer>

class QToolBar;

namespace QtUtils {

void showText(QToolBar* toolBar);

class ShowTextQToolBar : public QObject {
    Q_OBJECT

public:
    explicit ShowTextQToolBar(QToolBar* toolBar);

public slots:
    void refresh();

private:
    QPointer<QToolBar> m_toolBar;
};

}  // namespace QtUtils
