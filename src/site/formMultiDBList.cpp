/*
 * Builds the multi-database configuration dialog as two stacked pages: a list of configured
 * databases with per-entry actions and version text, and a version-update page with administrator
 * credentials and progress output. Every action goes to the TMultiDBConfig held in m_rules. Each
 * handler calls one rule method, shows any non-empty error text it returns in a message box, then
 * rebuilds the list with FillList. FillList keeps the selection by the entry number stored in
 * column 0's UserRole. Closing by Cancel or by the window frame first asks m_rules.CloseQuery
 * through mayClose.
 */
#include "formMultiDBList.h"

#include "UlmexMsgBox.h"
#include "unitSharedStuff.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Looks the text up in the "Resource" translation context, the same context the other windows use.
QString res(const char* t) {
    return QCoreApplication::translate("Resource", t);
}

// Creates a push button owned by the given parent and gives it an object name, so it can be found
// by name.
QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

// m_rules is built from iniPath before any widget exists, so its load error and rows are ready for
// the first FillList at the end of the constructor.
TfrmMultiDBList::TfrmMultiDBList(QWidget* parent, const QString& iniPath)
    : TfrmBaseDialog(parent), m_rules(iniPath) {
    setObjectName(QStringLiteral("frmMultiDBList"));
    setWindowTitle(res("Halvex Multi-Database Configuration"));
    auto* outer = new QVBoxLayout(this);
    pages = new QStackedWidget(this);
    pages->setObjectName(QStringLiteral("pages"));
    outer->addWidget(pages);

    // The list page.
    auto* listPage = new QWidget(pages);
    auto* lay = new QVBoxLayout(listPage);
    auto* view = new QHBoxLayout;
    rbZeth = new QRadioButton(res("Zeth Database"), listPage);
    rbZeth->setObjectName(QStringLiteral("rbZeth"));
    rbMSGRDatabase = new QRadioButton(res("Messenger Database"), listPage);
    rbMSGRDatabase->setObjectName(QStringLiteral("rbMSGRDatabase"));
    // The main view starts checked, so the first FillList shows the main rows.
    rbZeth->setChecked(true);
    view->addWidget(rbZeth);
    view->addWidget(rbMSGRDatabase);
    view->addStretch(1);
    lay->addLayout(view);

    lvDatabases = new QTreeWidget(listPage);
    lvDatabases->setObjectName(QStringLiteral("lvDatabases"));
    lvDatabases->setRootIsDecorated(false);
    lvDatabases->setSelectionMode(QAbstractItemView::SingleSelection);
    lvDatabases->setHeaderLabels({res("Number"), res("Link Path"), res("Server Folder"),
                                  res("Error"), res("Property Number"), res("Property Name")});
    // At least the whole header (translated ones are longer); paths lose their middle, where
    // two sites' paths are alike, and show whole as tool tips.
    const int widths[] = {75, 100, 75, 75, 75, 100};
    for (int c = 0; c < 6; ++c)
        lvDatabases->setColumnWidth(c, qMax(widths[c], lvDatabases->header()->sectionSizeHint(c)));
    lvDatabases->setTextElideMode(Qt::ElideMiddle);
    lvDatabases->setMinimumHeight(160);
    lay->addWidget(lvDatabases, 1);

    auto* buttons = new QHBoxLayout;
    btnAdd = button(listPage, "btnAdd", res("Add"));
    btnDelete = button(listPage, "btnDelete", res("Delete"));
    btnSetDefault = button(listPage, "btnSetDefault", res("Set As Default"));
    btnModify = button(listPage, "btnModify", res("Modify"));
    btnClear = button(listPage, "btnClear", res("Clear"));
    btnPerformUpdates = button(listPage, "btnPerformUpdates", res("Perform Version Updates"));
    for (QPushButton* b : {btnAdd, btnDelete, btnSetDefault, btnModify, btnClear})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(btnPerformUpdates);
    lay->addLayout(buttons);

    chkShowVersionInfo = new QCheckBox(res("Show Version Information"), listPage);
    chkShowVersionInfo->setObjectName(QStringLiteral("chkShowVersionInfo"));
    // The checkbox starts ticked, matching the memo, which is visible by default; the connection
    // further down keeps the two in step afterwards.
    chkShowVersionInfo->setChecked(true);
    lay->addWidget(chkShowVersionInfo);
    memVersionInformation1 = new QPlainTextEdit(listPage);
    memVersionInformation1->setObjectName(QStringLiteral("memVersionInformation1"));
    memVersionInformation1->setReadOnly(true);
    memVersionInformation1->setMaximumHeight(110);
    lay->addWidget(memVersionInformation1);
    pages->addWidget(listPage);

    // The version update page.
    auto* updatePage = new QWidget(pages);
    auto* up = new QVBoxLayout(updatePage);
    up->addWidget(new QLabel(res("Databases that require updating:"), updatePage));
    lstUpdate = new QListWidget(updatePage);
    lstUpdate->setObjectName(QStringLiteral("lstUpdate"));
    up->addWidget(lstUpdate, 1);
    auto* cred = new QGroupBox(res("Administrator of the property"), updatePage);
    auto* credGrid = new QGridLayout(cred);
    EditUpdateUserID = new QLineEdit(cred);
    EditUpdateUserID->setObjectName(QStringLiteral("EditUpdateUserID"));
    EditUpdateUserID->setMaxLength(15);
    EditUpdatePassword = new QLineEdit(cred);
    EditUpdatePassword->setObjectName(QStringLiteral("EditUpdatePassword"));
    EditUpdatePassword->setMaxLength(15);
    EditUpdatePassword->setEchoMode(QLineEdit::Password);
    credGrid->addWidget(new QLabel(res("User ID"), cred), 0, 0);
    credGrid->addWidget(EditUpdateUserID, 0, 1);
    credGrid->addWidget(new QLabel(res("Password"), cred), 1, 0);
    credGrid->addWidget(EditUpdatePassword, 1, 1);
    up->addWidget(cred);
    auto* upButtons = new QHBoxLayout;
    btnUpdateBack = button(updatePage, "btnUpdateBack", res("Back"));
    btnUpdateDatabases = button(updatePage, "btnUpdateDatabases", res("Update Databases"));
    upButtons->addWidget(btnUpdateBack);
    upButtons->addStretch(1);
    upButtons->addWidget(btnUpdateDatabases);
    up->addLayout(upButtons);
    memUpdateProgress = new QPlainTextEdit(updatePage);
    memUpdateProgress->setObjectName(QStringLiteral("memUpdateProgress"));
    memUpdateProgress->setReadOnly(true);
    memUpdateProgress->setMaximumHeight(90);
    up->addWidget(memUpdateProgress);
    pages->addWidget(updatePage);

    auto* bottom = new QHBoxLayout;
    btnSave = button(this, "btnSave", res("Save Changes"));
    btnCancel = button(this, "btnCancel", res("Cancel"));
    bottom->addStretch(1);
    bottom->addWidget(btnSave);
    bottom->addWidget(btnCancel);
    outer->addLayout(bottom);
    resize(640, 480);

    // Only rbZeth is connected. The two radio buttons share a parent and are exclusive, so
    // switching to either view toggles rbZeth and runs FillList once. FillList then reads
    // rbMSGRDatabase to pick the view.
    connect(rbZeth, &QRadioButton::toggled, this, [this] { FillList(); });
    connect(lvDatabases, &QTreeWidget::itemSelectionChanged, this,
            &TfrmMultiDBList::selectionChanged);
    connect(chkShowVersionInfo, &QCheckBox::toggled, memVersionInformation1, &QWidget::setVisible);
    connect(btnAdd, &QPushButton::clicked, this, &TfrmMultiDBList::btnAddClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmMultiDBList::btnDeleteClick);
    connect(btnSetDefault, &QPushButton::clicked, this, &TfrmMultiDBList::btnSetDefaultClick);
    connect(btnModify, &QPushButton::clicked, this, &TfrmMultiDBList::btnModifyClick);
    connect(btnClear, &QPushButton::clicked, this, &TfrmMultiDBList::btnClearClick);
    connect(btnSave, &QPushButton::clicked, this, &TfrmMultiDBList::btnSaveClick);
    // Cancel goes through the overridden reject, so it asks CloseQuery like a frame close does.
    connect(btnCancel, &QPushButton::clicked, this, &TfrmMultiDBList::reject);
    connect(btnPerformUpdates, &QPushButton::clicked, this,
            &TfrmMultiDBList::btnPerformUpdatesClick);
    // Back only switches to the list page; the update list and the typed credentials stay as they
    // are.
    connect(btnUpdateBack, &QPushButton::clicked, this, [this] { pages->setCurrentIndex(0); });
    connect(btnUpdateDatabases, &QPushButton::clicked, this,
            &TfrmMultiDBList::btnUpdateDatabasesClick);

    // A load error is written into the version memo rather than shown in a box.
    if (!m_rules.LoadError().isEmpty())
        memVersionInformation1->setPlainText(m_rules.LoadError());
    FillList();
}

// The number sits in column 0's UserRole. Entry 0 is a real entry (the update list shows it as
// DEFAULT), so -1 is used for "nothing selected".
int TfrmMultiDBList::SelectedNumber() const {
    const QList<QTreeWidgetItem*> sel = lvDatabases->selectedItems();
    return sel.isEmpty() ? -1 : sel.first()->data(0, Qt::UserRole).toInt();
}

// Linear search by stored number. When no row matches, the selection is left as it is, which after
// a refill means nothing is selected.
void TfrmMultiDBList::SelectNumber(int number) {
    for (int i = 0; i < lvDatabases->topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = lvDatabases->topLevelItem(i);
        if (it->data(0, Qt::UserRole).toInt() == number) {
            lvDatabases->setCurrentItem(it);
            it->setSelected(true);
            return;
        }
    }
}

// Rebuilds the rows of the current view from m_rules, restores the selection, and sets which
// action buttons are visible for that view.
void TfrmMultiDBList::FillList() {
    // Read before clear(), because clearing the tree drops the selection.
    const int keep = SelectedNumber();
    const bool messenger = rbMSGRDatabase->isChecked();
    lvDatabases->clear();
    try {
        for (const TMultiDBRow& row : m_rules.List().Rows(messenger)) {
            auto* it = new QTreeWidgetItem(lvDatabases, row.columns);
            it->setData(0, Qt::UserRole, row.number);
            // The columns are narrow; the whole path or error shows on hover.
            for (int c = 0; c < row.columns.size(); ++c)
                it->setToolTip(c, row.columns[c]);
        }
    } catch (const std::exception& e) {
        // Rows added before the exception stay in the tree; the text is shaped by
        // TMultiDBList::FillError.
        showError(TMultiDBList::FillError(ExceptionText(e)));
    }
    // In the main view the buttons are Add, Delete and Set As Default; in the messenger view they
    // are Modify and Clear.
    btnSetDefault->setVisible(!messenger);
    btnAdd->setVisible(!messenger);
    btnDelete->setVisible(!messenger);
    btnModify->setVisible(messenger);
    btnClear->setVisible(messenger);
    // Example: entry 2 is selected and the view switches. Entry 2 is selected again if the new
    // view has it. If not, nothing is selected, because the first-row fallback only runs when
    // nothing was selected before the refill.
    if (keep >= 0)
        SelectNumber(keep);
    else if (lvDatabases->topLevelItemCount() > 0)
        lvDatabases->setCurrentItem(lvDatabases->topLevelItem(0));
    updateButtons();
}

// The version memo only changes when a row is selected; losing the selection leaves the last text
// in place.
void TfrmMultiDBList::selectionChanged() {
    const int n = SelectedNumber();
    if (n >= 0)
        memVersionInformation1->setPlainText(m_rules.VersionInformation(n));
    updateButtons();
}

// Entry 0 can be neither deleted nor made default (both buttons need n > 0), while Modify and
// Clear accept it. Save is enabled only after a change, and updating only when some entry needs
// it.
void TfrmMultiDBList::updateButtons() {
    const int n = SelectedNumber();
    btnDelete->setEnabled(n > 0);
    btnSetDefault->setEnabled(n > 0);
    btnModify->setEnabled(n >= 0);
    btnClear->setEnabled(n >= 0);
    btnSave->setEnabled(m_rules.Changed());
    btnPerformUpdates->setEnabled(!m_rules.NeedingUpdate().isEmpty());
}

// Empty text means the rule call succeeded, so no box appears.
void TfrmMultiDBList::showError(const QString& text) {
    if (!text.isEmpty())
        UlmexMsgBox(QString(), QString(), text, false, 0, UlmexMB_ICONERROR);
}

// An empty folder from the finder means the search was abandoned, and nothing is added.
void TfrmMultiDBList::btnAddClick() {
    const QString folder = LinkPath_Find_str(this, res("Find Halvex LAN Database"),
                                             QStringLiteral("halvexdatav2.GDB"));
    if (folder.isEmpty())
        return;
    // The window is disabled while Add runs so no second action can start meanwhile.
    setEnabled(false);
    showError(m_rules.Add(folder));
    setEnabled(true);
    FillList();
}

void TfrmMultiDBList::btnDeleteClick() {
    showError(m_rules.Delete(SelectedNumber()));
    FillList();
}

// After the refill restores the old number, entry 0 is selected instead.
void TfrmMultiDBList::btnSetDefaultClick() {
    const int n = SelectedNumber();
    showError(m_rules.SetAsDefault(n));
    FillList();
    SelectNumber(0);
}

void TfrmMultiDBList::btnModifyClick() {
    const int n = SelectedNumber();
    const TMultiDBItem* item = m_rules.List().Find(n);
    if (!item)
        return;
    // Only entries whose EMSID is 3 may be given a messenger database; others get a message and
    // nothing changes.
    if (item->EMSID != 3) {
        showError(QStringLiteral("This pProperty not set to use Messanger."));
        return;
    }
    const QString folder = LinkPath_Find_str(this, res("Find Halvex LAN Database"),
                                             QStringLiteral("halvexmsgrV2.GDB"));
    setEnabled(false);
    showError(m_rules.Modify(n, true, folder));
    setEnabled(true);
    FillList();
}

void TfrmMultiDBList::btnClearClick() {
    showError(m_rules.Clear(SelectedNumber()));
    FillList();
}

// The list is not rebuilt here; only the buttons are refreshed, which disables Save once m_rules
// no longer reports a change.
void TfrmMultiDBList::btnSaveClick() {
    showError(m_rules.Save());
    updateButtons();
}

// Lists each entry needing an update, ticked by default, then shows the update page. The text is
// built from the entry number, property name and property number, for example "2: <PropName>
// (14)", with entry 0 shown as "DEFAULT". The entry number is stored in UserRole for
// btnUpdateDatabasesClick.
void TfrmMultiDBList::btnPerformUpdatesClick() {
    lstUpdate->clear();
    for (int n : m_rules.NeedingUpdate()) {
        const TMultiDBItem* item = m_rules.List().Find(n);
        auto* it = new QListWidgetItem(
            (n == 0 ? QStringLiteral("DEFAULT") : QString::number(n)) + QStringLiteral(": ") +
                item->PropName + QStringLiteral(" (") + QString::number(item->PropNum) + u')',
            lstUpdate);
        it->setData(Qt::UserRole, n);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(Qt::Checked);
    }
    memUpdateProgress->clear();
    pages->setCurrentIndex(1);
}

// Collects the numbers of the ticked rows and hands them with the typed credentials to
// UpdateDatabases. That call appends lines to progress, which are shown after it returns.
void TfrmMultiDBList::btnUpdateDatabasesClick() {
    QList<int> ticked;
    for (int i = 0; i < lstUpdate->count(); ++i)
        if (lstUpdate->item(i)->checkState() == Qt::Checked)
            ticked << lstUpdate->item(i)->data(Qt::UserRole).toInt();
    setEnabled(false);
    QStringList progress;
    const QString error = m_rules.UpdateDatabases(ticked, EditUpdateUserID->text(),
                                                  EditUpdatePassword->text(), progress);
    setEnabled(true);
    // The password is cleared after every attempt, successful or not; the user ID stays.
    EditUpdatePassword->clear();
    memUpdateProgress->setPlainText(progress.join(u'\n'));
    showError(error);
    // The window stays on the update page; the refill updates the list page behind it and the
    // Perform Version Updates button.
    FillList();
}

// CloseQuery decides whether the window may close and may return text to show.
bool TfrmMultiDBList::mayClose() {
    QString error;
    const bool ok = m_rules.CloseQuery(error);
    showError(error);
    return ok;
}

// m_closing is set once reject has passed mayClose, so a later close event goes through without
// asking again.
void TfrmMultiDBList::closeEvent(QCloseEvent* e) {
    if (!m_closing && !mayClose()) {
        e->ignore();
        return;
    }
    TfrmBaseDialog::closeEvent(e);
}

void TfrmMultiDBList::reject() {
    if (!mayClose())
        return;
    m_closing = true;
    QDialog::reject();
}

// Built with the default empty ini path. The result is Changed(), so it is true after edits even
// when they were not saved.
bool formMultiDBList_Execute(QWidget* parent) {
    TfrmMultiDBList window(parent);
    window.exec();
    return window.Rules().Changed();
}
