// Tool-bar buttons with their text: showText(toolBar) attaches a
// ShowTextQToolBar (a child of the tool bar) that sets text under the icon on
// a horizontal tool bar and text beside it on a vertical one, on the tool bar
// and every tool button in it, now and whenever the orientation changes.
// showTextBeside(toolBar, true) puts the text beside the icon on a horizontal
// tool bar too, which makes it lower (for a low screen). GUI thread only;
// throws nothing.
#pragma once

#include <QObject>
#include <QPointer>

class QToolBar;

namespace QtUtils {

void showText(QToolBar* toolBar);
// No effect on a tool bar without showText().
void showTextBeside(QToolBar* toolBar, bool beside);

class ShowTextQToolBar : public QObject {
    Q_OBJECT

public:
    explicit ShowTextQToolBar(QToolBar* toolBar);

    void setBeside(bool beside);

public slots:
    void refresh();

private:
    QPointer<QToolBar> m_toolBar;
    bool m_beside = false;
};

}  // namespace QtUtils
