#include "app/tovani_server_boxes.h"

#include "core/qtutils_strings.h"
#include "core/qtutils_text_bounds.h"
#include "core/qtutils_text_resources.h"
#include "widgets/qtutils_windows.h"

#include <QMessageBox>
#include <QtCore/QObject>

namespace KvoTovani {
namespace {

int serverBoxesOpen = 0;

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

void showServerBox(int kind, const QString& title, const QString& text)
{
    const bool plain = QtUtils::namesOutsideResources(text);
    auto* box = new QMessageBox(serverBoxIcon(kind), QtUtils::shownText(title), plain ? QtUtils::htmlToPlain(text) : text, QMessageBox::Ok);
    box->setTextFormat(plain ? Qt::PlainText : Qt::RichText);
    ++serverBoxesOpen;
    QObject::connect(box, &QObject::destroyed, [] { --serverBoxesOpen; });
    QtUtils::showModalDeleteOnClose(box);
}

}  // namespace KvoTovani
