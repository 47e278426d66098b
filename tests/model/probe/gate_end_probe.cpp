// A program that ends while the program's layout gate measures pieces with
// links (their import reads the application's palette on the workers). It
// prints "ended within the application" and exits 0 when the gate, and so
// every worker's document, was gone while the application object was still
// whole, before its destructor cleared the palette and fonts; otherwise it
// prints "ended after the application" and exits 1.
#include "model/tovani_layout_gate.h"
#include "support/fixed_environment.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextDocument>

#include <cstdio>

int main(int argc, char** argv)
{
    test_support::fix_environment();
    bool withinApplication = false;
    {
        QGuiApplication app(argc, argv);
        // The program lays its window's text out before any piece arrives,
        // so the text shaper's one-time set-up (lock-free, in a library the
        // thread sanitizer cannot see into) happens on this thread first.
        QTextDocument shown;
        shown.setPlainText(QStringLiteral("Ann: Where is my order?"));
        shown.size();
        KvoTovani::LayoutGate& gate = KvoTovani::layoutGate();
        QObject::connect(&gate, &QObject::destroyed, [&withinApplication] {
            withinApplication = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
        });
        QString piece;
        for (int link = 0; link < 4000; ++link)
            piece += QStringLiteral("<a href=\"https://example.com/%1\">word%1</a> and more words ").arg(link);
        QObject context;
        // One key: its pieces are measured one after another, so the only
        // threads that meet are a worker and this one.
        for (int queued = 0; queued < 4; ++queued)
            gate.submit(QStringLiteral("chat"), piece, KvoTovani::LayoutWidths(), &context,
                        [](const KvoTovani::GatedHtml&) {});
    }
    std::puts(withinApplication ? "ended within the application" : "ended after the application");
    return withinApplication ? 0 : 1;
}
