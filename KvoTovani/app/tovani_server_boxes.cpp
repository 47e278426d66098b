#include "app/tovani_server_boxes.h"

#include "app/tovani_chat_pane.h"
#include "model/tovani_layout_gate.h"

#include "core/qtutils_text_bounds.h"
#include "widgets/qtutils_typing_pause.h"

#include <QMessageBox>
#include <QtCore/QObject>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <utility>

namespace KvoTovani {
namespace {

int serverBoxesOpen = 0;
qint64 boxBudgetNs = pieceBudgetNs / 4;

QMessageBox::Icon serverBoxIcon(int kind)
{
    switch (kind) {
    case 0:
        return QMessageBox::Critical;
    case 1:
        return QMessageBox::Warning;
    case 2:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

}  // namespace

int openServerBoxes()
{
    return serverBoxesOpen;
}

qint64 serverBoxBudgetNs()
{
    return boxBudgetNs;
}

qint64 setServerBoxBudgetNs(qint64 budgetNs)
{
    return std::exchange(boxBudgetNs, budgetNs);
}

void showServerBox(int kind, const QString& title, const QString& text)
{
    // Counted from now: the box opens once its text is measured.
    ++serverBoxesOpen;
    LayoutWidths widths;
    widths.font = QApplication::font("QMessageBox");
    widths.budgetNs = boxBudgetNs;
    widths.plainLimits = QtUtils::fieldTextLimits();
    // A label reads what the text names itself: such a text comes back
    // simplified, measured as such.
    widths.plainWhenNamingOutside = true;
    widths.wholeText = WholeText::NotKept;
    for (const QScreen* screen : QGuiApplication::screens())
        widths.widest = std::max<qreal>(widths.widest, screen->availableGeometry().width());
    layoutGate().submit(QStringLiteral("KvoTovani::ServerBox"), text, widths, qApp,
                        [kind, title = QtUtils::shownText(title)](const GatedHtml& gated) {
                            auto* box = new QMessageBox(serverBoxIcon(kind), title, gated.html, QMessageBox::Ok);
                            box->setTextFormat(Qt::RichText);
                            QObject::connect(box, &QObject::destroyed, [] { --serverBoxesOpen; });
                            // Over a chat's draft the box takes no key of it.
                            QtUtils::showModalAtTypingPause(box, &ChatWidget::holdsDraft);
                        });
}

}  // namespace KvoTovani
