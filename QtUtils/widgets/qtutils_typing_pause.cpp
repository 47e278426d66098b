#include "widgets/qtutils_typing_pause.h"

#include "widgets/qtutils_windows.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace QtUtils {

namespace {

// How often waiting dialogs look whether the typing has paused; a look
// later than twice this found the event loop held.
constexpr int typing_look_interval_ms = 200;

int typingPause = 1000;

class TypingWatch : public QObject {
public:
    static TypingWatch* instance();

    void add(QDialog* dialog, DraftTest holdsDraft);
    void add(QObject* context, std::function<void()> work);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A dialog shown that keys may still pass over.
    struct Shown {
        QPointer<QDialog> dialog;
        // The window that had the keys before it showed.
        QPointer<QWidget> before;
        QElapsedTimer since;
        DraftTest holdsDraft;
    };

    TypingWatch();
    bool paused() const;
    void look();
    void show(QDialog* dialog, DraftTest holdsDraft);
    void notePress(const QKeyEvent* event);
    // The widget that has the keys under the shown dialog: the focus of the
    // window it covers, past the shown dialogs over that one.
    QWidget* covered(const Shown& shown) const;
    // Whether the key reaching `widget` is passed on instead.
    bool passOn(QWidget* widget, QKeyEvent* event);

    QTimer m_look;
    QElapsedTimer m_sinceLook;
    QElapsedTimer m_sinceKey;
    // The event time of the last key press, and how long after the one
    // before it came; no gap is known before two presses.
    quint64 m_keyTime = 0;
    bool m_keyGapKnown = false;
    quint64 m_keyGap = 0;
    // What waits for the pause, in the order it was given.
    struct Waiting {
        QPointer<QObject> context;
        std::function<void()> work;
    };
    std::vector<Waiting> m_waiting;
    std::vector<Shown> m_shown;
};

TypingWatch* TypingWatch::instance()
{
    static QPointer<TypingWatch> watch;
    if (!watch)
        watch = new TypingWatch;
    return watch;
}

TypingWatch::TypingWatch() : QObject(QCoreApplication::instance())
{
    m_look.setInterval(typing_look_interval_ms);
    connect(&m_look, &QTimer::timeout, this, &TypingWatch::look);
    QCoreApplication::instance()->installEventFilter(this);
}

bool TypingWatch::paused() const
{
    return typingPause <= 0 || !m_sinceKey.isValid() || m_sinceKey.elapsed() >= typingPause;
}

void TypingWatch::add(QDialog* dialog, DraftTest holdsDraft)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    add(dialog, [this, dialog, holdsDraft = std::move(holdsDraft)] { show(dialog, holdsDraft); });
}

void TypingWatch::add(QObject* context, std::function<void()> work)
{
    if (typingPause <= 0 && m_waiting.empty()) {
        work();
        return;
    }
    m_waiting.push_back({context, std::move(work)});
    if (!m_look.isActive()) {
        m_sinceLook.start();
        m_look.start();
    }
}

void TypingWatch::look()
{
    const bool late = m_sinceLook.elapsed() > 2 * typing_look_interval_ms;
    m_sinceLook.start();
    if (late || !paused())
        return;
    m_look.stop();
    // Work may give more: it waits for the next pause.
    const std::vector<Waiting> waiting = std::exchange(m_waiting, {});
    for (const Waiting& each : waiting) {
        if (each.context)
            each.work();
    }
}

void TypingWatch::show(QDialog* dialog, DraftTest holdsDraft)
{
    QWidget* focus = QApplication::focusWidget();
    Shown shown{dialog, focus ? focus->window() : nullptr, {}, std::move(holdsDraft)};
    shown.since.start();
    std::erase_if(m_shown, [](const Shown& each) { return !each.dialog; });
    if (typingPause > 0)
        m_shown.push_back(std::move(shown));
    showModalDeleteOnClose(dialog);
}

void TypingWatch::notePress(const QKeyEvent* event)
{
    // One press reaches the window and then each widget it propagates to:
    // the gap is that of its first sight.
    if (!m_sinceKey.isValid() || event->timestamp() != m_keyTime) {
        m_keyGapKnown = m_sinceKey.isValid();
        m_keyGap = event->timestamp() - m_keyTime;
        m_keyTime = event->timestamp();
    }
    m_sinceKey.start();
}

QWidget* TypingWatch::covered(const Shown& shown) const
{
    // The window's focus now: a tab switched meanwhile has its own input.
    QWidget* keys = shown.before ? shown.before->focusWidget() : nullptr;
    for (std::size_t hops = 0; keys && hops < m_shown.size(); ++hops) {
        const QWidget* window = keys->window();
        const auto over =
            std::find_if(m_shown.begin(), m_shown.end(), [window](const Shown& each) { return each.dialog == window; });
        if (over == m_shown.end())
            break;
        keys = over->before && over->before != window ? over->before->focusWidget() : nullptr;
    }
    return keys && keys->window() != shown.dialog ? keys : nullptr;
}

bool TypingWatch::passOn(QWidget* widget, QKeyEvent* event)
{
    const QWidget* window = widget->window();
    const auto found =
        std::find_if(m_shown.begin(), m_shown.end(), [window](const Shown& each) { return each.dialog == window; });
    if (found == m_shown.end())
        return false;
    QWidget* keys = covered(*found);
    const qint64 half = typingPause / 2;
    const bool typing = found->since.elapsed() < half || (m_keyGapKnown && m_keyGap < static_cast<quint64>(half));
    const bool draft = keys && found->holdsDraft && found->holdsDraft(keys);
    if (!typing && !draft) {
        if (keys && keys->testAttribute(Qt::WA_InputMethodEnabled)) {
            // An empty input: only the keys that end a dialog answer it,
            // each on its own; a letter begins the next sentence.
            const int key = event->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
                return false;
        } else if (event->type() == QEvent::KeyPress) {
            m_shown.erase(found);
            return false;
        }
    }
    // Not the dialog's: sent on, the key still counts as typed. Handled
    // here, whatever the input did with it: an input leaves Return to its
    // window's default button, which would otherwise be the dialog's.
    if (keys)
        QCoreApplication::sendEvent(keys, event);
    event->accept();
    return true;
}

bool TypingWatch::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::KeyPress && event->spontaneous())
        notePress(key);
    if (!m_shown.empty() && watched->isWidgetType() && passOn(static_cast<QWidget*>(watched), key))
        return true;
    return QObject::eventFilter(watched, event);
}

}  // namespace

void watchTyping()
{
    TypingWatch::instance();
}

int typingPauseMs()
{
    return typingPause;
}

void setTypingPauseMs(int ms)
{
    typingPause = ms;
}

void showModalAtTypingPause(QDialog* dialog, DraftTest holdsDraft)
{
    TypingWatch::instance()->add(dialog, std::move(holdsDraft));
}

void runAtTypingPause(QObject* context, std::function<void()> work)
{
    TypingWatch::instance()->add(context, std::move(work));
}

}  // namespace QtUtils
