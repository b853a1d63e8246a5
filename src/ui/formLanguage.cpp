/*
 * Lists the languages that have a translation, each row holding its LangID under Qt::UserRole. The
 * row matching the current language is preselected, and a double click ends the dialog with mrOk.
 * ChooseLanguage_b runs the dialog modally and writes langID only when it ends with mrOk and a row
 * is selected.
 */
#include "formLanguage.h"

#include "unitLanguage.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

namespace {
QString res(const char* text) {
    return QCoreApplication::translate("Resource", text);
}
} // namespace

TfrmLanguage::TfrmLanguage(int currentLangID, QWidget* parent) : TfrmBaseDialog(parent) {
    setObjectName(QStringLiteral("frmLanguage"));
    setWindowTitle(res(QT_TRANSLATE_NOOP("Resource", "Switch Language")));
    auto* layout = new QVBoxLayout(this);
    lstLanguages = new QListWidget(this);
    lstLanguages->setObjectName(QStringLiteral("lstLanguages"));
    const QString current = LangIDLocale_str(currentLangID);
    for (const TLanguageChoice& l : AvailableLanguages()) {
        auto* item = new QListWidgetItem(l.name, lstLanguages);
        item->setData(Qt::UserRole, l.langID);
        // Comparing locales lets a different LangID with the same locale match. With an empty
        // current locale, the first row is chosen because the count is 1 just after it is added.
        // When several rows match, the last one stays selected.
        if (LangIDLocale_str(l.langID) == current ||
            (current.isEmpty() && lstLanguages->count() == 1))
            lstLanguages->setCurrentItem(item);
    }
    layout->addWidget(lstLanguages);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = new TUlmexBitBtn(this);
    ok->SetKind(bkOK);
    auto* cancel = new TUlmexBitBtn(this);
    cancel->SetKind(bkCancel);
    // AcceptRole ends through accept(), whose QDialog::Accepted equals mrOk (1).
    buttons->addButton(ok, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(lstLanguages, &QListWidget::itemDoubleClicked, this, [this] { done(mrOk); });
    resize(260, 220);
}

int TfrmLanguage::SelectedLangID() const {
    const QListWidgetItem* item = lstLanguages->currentItem();
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

bool ChooseLanguage_b(QWidget* parent, int& langID) {
    TfrmLanguage form(langID, parent);
    // Cancel, Escape or a failed exec give a result other than mrOk, and langID is left untouched.
    if (form.exec() != mrOk || form.SelectedLangID() < 0)
        return false;
    langID = form.SelectedLangID();
    return true;
}
