/*
 * Restores a widget's saved layout when a helper object is attached to it, then writes the layout
 * back to the settings as it changes. persistentState() picks the helper by the widget's class;
 * the helper is a child of the widget and is deleted with it. Change events and signals go through
 * a throttle to save(), which writes under the widget's object name plus a suffix, the same key
 * the constructor read.
 */
#include "widgets/qtutils_persistent.h"

#include "core/qtutils_settings_gate.h"
#include "core/qtutils_strings.h"
#include "widgets/qtutils_developer_keys.h"

#include <QClipboard>
#include <QDataStream>
#include <QDebug>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QSettings>
#include <QSplitter>
#include <QTreeView>
#include <QVariant>

namespace QtUtils {

namespace {

constexpr int save_delay_ms = 100;
// Fixed for both reading and writing, so stored widths stay readable when the program is built
// with another Qt version.
constexpr QDataStream::Version columns_stream_version = QDataStream::Qt_6_0;

// Widgets with the same object name and suffix share one stored value, and renaming a widget
// leaves its saved value behind.
QString key(const QObject* widget, const char* suffix)
{
    return widget->objectName() + QLatin1String(suffix);
}

QByteArray savedValue(const QObject* widget, const char* suffix)
{
    return settingsForReading()->value(key(widget, suffix)).toByteArray();
}

}  // namespace

// Call it once the widget has its object name and its content, since the helper's constructor
// restores at once: a tree needs its columns, and a main window its named docks and toolbars, for
// their saved layout to apply.
void persistentState(QWidget* widget)
{
    const char* class_name = widget->metaObject()->className();
    if (widget->objectName().isEmpty()) {
        qDebug() << "Cannot save state for unnamed widget of type" << class_name;
        return;
    }
    if (auto* window = qobject_cast<QMainWindow*>(widget))
        new PersistentStateQMainWindow(window);
    else if (auto* view = qobject_cast<QTreeView*>(widget))
        new PersistentStateQTreeView(view);
    else if (auto* splitter = qobject_cast<QSplitter*>(widget))
        new PersistentStateQSplitter(splitter);
    else if (qobject_cast<QDialog*>(widget))
        new PersistentStateQWidget(widget);
    else
        qDebug() << "Persistent state not yet supported for class" << class_name;
}

PersistentStateQWidget::PersistentStateQWidget(QWidget* widget)
    : QObject(widget),
      m_widget(widget),
      m_throttle(save_delay_ms, true)
{
    // The geometry is restored before the event filter goes in, so moves and resizes sent during
    // the restore do not trigger a save.
    widget->restoreGeometry(savedValue(widget, "#geometry"));
    widget->installEventFilter(this);
    m_throttle.connectOutput(this, SLOT(save()));
    // OK and Cancel hide a dialog without a close event. Its hide event is no
    // cue: a window being destroyed is hidden too, half taken apart.
    if (auto* dialog = qobject_cast<QDialog*>(widget))
        connect(dialog, &QDialog::finished, this, &PersistentStateQWidget::save);
}

bool PersistentStateQWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (isDeveloperKey(event, Qt::Key_R)) {
        if (m_widget) {
            QStringList lines;
            update_clipboard(lines);
            QGuiApplication::clipboard()->setText(join(lines, QStringLiteral(" ")));
        }
        return true;
    }
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        m_throttle.emitSignal();
        break;
    // Saved at once, because the widget may be gone before a delayed save runs.
    case QEvent::Close:
        save();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void PersistentStateQWidget::save()
{
    if (!m_widget)
        return;
    if (auto settings = settingsForChange())
        save_func(*settings);
}

void PersistentStateQWidget::save_func(QSettings& settings)
{
    settings.setValue(key(m_widget, "#geometry"), m_widget->saveGeometry());
}

void PersistentStateQWidget::update_clipboard(QStringList& lines)
{
    lines << QStringLiteral("restoreGeometry(QByteArray::fromBase64(\"%1\"));")
                 .arg(QString::fromLatin1(m_widget->saveGeometry().toBase64()));
}

PersistentStateQMainWindow::PersistentStateQMainWindow(QMainWindow* window) : PersistentStateQWidget(window)
{
    // The base constructor has already restored the geometry, so docks and toolbars are laid out
    // in a window of the saved size. restoreState() accepts only the version that was given to
    // saveState(), so the 0 here must match the one in save_func().
    window->restoreState(savedValue(window, "#state"), 0);
}

void PersistentStateQMainWindow::save_func(QSettings& settings)
{
    settings.setValue(key(m_widget, "#state"), static_cast<QMainWindow*>(m_widget.data())->saveState(0));
    PersistentStateQWidget::save_func(settings);
}

void PersistentStateQMainWindow::update_clipboard(QStringList& lines)
{
    lines << QStringLiteral("restoreState(QByteArray::fromBase64(\"%1\"));")
                 .arg(QString::fromLatin1(static_cast<QMainWindow*>(m_widget.data())->saveState(0).toBase64()));
    PersistentStateQWidget::update_clipboard(lines);
}

PersistentStateQTreeView::PersistentStateQTreeView(QTreeView* view)
    : QObject(view),
      m_view(view),
      m_throttle(save_delay_ms, true)
{
    QHeaderView* header = view->header();
    m_throttle.connectInput(header, SIGNAL(sectionResized(int, int, int)));
    m_throttle.connectOutput(this, SLOT(save()));

    QByteArray bytes = savedValue(view, "#columns");
    QDataStream in(&bytes, QIODevice::ReadOnly);
    in.setVersion(columns_stream_version);
    QList<QVariant> sizes;
    in >> sizes;
    // Only columns present on both sides are restored: with five saved widths and three columns,
    // the first three are used. With nothing saved the list is empty and the view keeps its
    // widths.
    const int count = std::min<qsizetype>(header->count(), sizes.size());
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        const int size = sizes[i].toInt(&ok);
        if (ok)
            header->resizeSection(i, size);
    }
}

void PersistentStateQTreeView::save()
{
    if (!m_view)
        return;
    const QHeaderView* header = m_view->header();
    QList<QVariant> sizes;
    // sectionSize() is 0 for a hidden column, which would then be restored with no width, so the
    // default size is stored for it: widths of 120, hidden and 80 with a default of 100 are saved
    // as 120, 100, 80.
    for (int i = 0; i < header->count(); ++i)
        sizes << (header->isSectionHidden(i) ? header->defaultSectionSize() : header->sectionSize(i));
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(columns_stream_version);
    out << sizes;
    if (auto settings = settingsForChange())
        settings->setValue(key(m_view, "#columns"), bytes);
}

PersistentStateQSplitter::PersistentStateQSplitter(QSplitter* splitter)
    : QObject(splitter),
      m_splitter(splitter),
      m_throttle(save_delay_ms, true)
{
    m_throttle.connectInput(splitter, SIGNAL(splitterMoved(int, int)));
    m_throttle.connectOutput(this, SLOT(save()));
    // Without a saved value the array is empty; restoreState() then fails and the splitter keeps
    // its sizes.
    splitter->restoreState(savedValue(splitter, "#state"));
}

void PersistentStateQSplitter::save()
{
    if (!m_splitter)
        return;
    if (auto settings = settingsForChange())
        settings->setValue(key(m_splitter, "#state"), m_splitter->saveState());
}

}  // namespace QtUtils
