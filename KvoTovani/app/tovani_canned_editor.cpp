/*
 * Fills a form from a canned response's record and sends the edited record back to the connection.
 * The free functions at the end build a record from the texts they get, or pass on an id, and show
 * the matching kind of dialog. Both constructors set up the form first, then the completers and
 * the fields; from there the dialog ends in accept, which merges the fields into the stored
 * record, or in remove, or is simply closed. Connection and id are fixed for the dialog's life,
 * and the stored record is looked up again when saving.
 */
#include "app/tovani_canned_editor.h"

#include "base/bruk_rand.h"
#include "core/qtutils_translations.h"
#include "core/qtutils_vdb_optin.h"
#include "model/tovani_canned_search.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "widgets/qtutils_windows.h"

#include "ui_tovani_canned_editor.h"

#include <QtCore/QDateTime>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QMessageBox>

namespace KvoTovani {

namespace {

// The openers, init_from_map and accept meet only through these keys; a key spelled differently in
// one of them would leave a field empty or lose its text on saving.
const QString textKey = QStringLiteral("text");
const QString categoryKey = QStringLiteral("category");
const QString keywordKey = QStringLiteral("keyword");

// Null when the connection or the response is gone. The result points into the connection's own
// data, so callers copy the record at once and keep no pointer.
const ConnectionState::TextMap* storedCanned(int connectionId, const QString& id)
{
    const ConnectionState* state = connections()->connection_state(connectionId);
    if (!state)
        return nullptr;
    return state->canned.find(id);
}

void setCompleter(QLineEdit* field, const QStringList& entries)
{
    // The completer is a child of its field and goes with it. Case is ignored, so "re" also offers
    // "Refund".
    auto* completer = new QCompleter(entries, field);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    field->setCompleter(completer);
}

}  // namespace

CannedEdit::CannedEdit(int connectionId, const QMap<QString, QString>& record)
    : m_form(std::make_unique<Ui::TovaniCannedEdit>()), m_connection_id(connectionId), m_id(newId())
{
    m_form->setupUi(this);
    init_completer();
    init_from_map(record);
    // Nothing is stored under the new id yet, so there is nothing to delete, and the button is not
    // connected either.
    m_form->remove->setEnabled(false);
    QtUtils::TrEngineTranslator::translateUi(this, true);
}

CannedEdit::CannedEdit(int connectionId, QString id)
    : m_form(std::make_unique<Ui::TovaniCannedEdit>()), m_connection_id(connectionId), m_id(std::move(id))
{
    m_form->setupUi(this);
    init_completer();
    const ConnectionState::TextMap* stored = storedCanned(m_connection_id, m_id);
    init_from_map(stored ? *stored : ConnectionState::TextMap());
    connect(m_form->remove, &QPushButton::clicked, this, &CannedEdit::remove);
    QtUtils::TrEngineTranslator::translateUi(this, true);
}

CannedEdit::~CannedEdit() = default;

QString CannedEdit::newId()
{
    // Gives for example "1288000000_17_4242". The two random numbers make a clash unlikely between
    // ids created within the same second.
    const qint64 seconds = QDateTime::currentSecsSinceEpoch();
    const int first = bruk::rand();
    const int second = bruk::rand();
    return QStringLiteral("%1_%2_%3").arg(seconds).arg(first).arg(second);
}

void CannedEdit::init_completer()
{
    setCompleter(m_form->keyword, cannedKeywords(m_connection_id));
    setCompleter(m_form->category, cannedCategories(m_connection_id));
}

void CannedEdit::init_from_map(const QMap<QString, QString>& record)
{
    m_form->text->setText(record.value(textKey));
    m_form->category->setText(record.value(categoryKey));
    m_form->keyword->setText(record.value(keywordKey));
}

void CannedEdit::accept()
{
    if (!connections()->connection_state(m_connection_id)) {
        // Closing here would throw away what the supporter typed for nothing.
        auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                    tr("The response was not saved: its connection no longer exists."),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    // Starting from the stored record keeps the keys the form does not show, as they are now and
    // not as they were when the dialog opened. For a new response nothing is found, and the record
    // holds just the three keys below.
    const ConnectionState::TextMap* stored = storedCanned(m_connection_id, m_id);
    QMap<QString, QString> record = stored ? *stored : QMap<QString, QString>();
    record[textKey] = m_form->text->text();
    record[categoryKey] = m_form->category->text();
    record[keywordKey] = m_form->keyword->text();
    connections()->updateCanned(m_connection_id, m_id, record);
    QDialog::accept();
}

void CannedEdit::remove()
{
    connections()->removeCanned(m_connection_id, m_id);
    // Closes through reject, because accept would send the record again right after its removal.
    QDialog::reject();
}

void CannedEdit::retranslateUi()
{
    m_form->retranslateUi(this);
}

void CannedEdit::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("m_connection_id"), m_connection_id);
    inspect->addMember(QStringLiteral("m_id"), m_id);
}

void cannedCreate(int connectionId, const QMap<QString, QString>& record)
{
    QtUtils::showModalDeleteOnClose(new CannedEdit(connectionId, record));
}

void cannedCreate(int connectionId, QString text)
{
    cannedCreate(connectionId, QMap<QString, QString>{{textKey, text}});
}

void cannedCreateWithKeyword(int connectionId, QString text, QString keyword)
{
    cannedCreate(connectionId, QMap<QString, QString>{{textKey, text}, {keywordKey, keyword}});
}

// Here the category comes before the keyword, while the shorter overload takes the keyword second.
// All are plain strings, so the compiler does not notice a swap.
void cannedCreateWithKeyword(int connectionId, QString text, QString category, QString keyword)
{
    cannedCreate(connectionId,
                 QMap<QString, QString>{{textKey, text}, {categoryKey, category}, {keywordKey, keyword}});
}

void cannedCreateWithCategory(int connectionId, QString text, QString category)
{
    cannedCreate(connectionId, QMap<QString, QString>{{textKey, text}, {categoryKey, category}});
}

void cannedEdit(int connectionId, QString id)
{
    QtUtils::showModalDeleteOnClose(new CannedEdit(connectionId, std::move(id)));
}

}  // namespace KvoTovani
