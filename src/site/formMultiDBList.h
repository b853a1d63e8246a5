#pragma once
// "Halvex Multi-Database Configuration" (TfrmMultiDBList): the property databases of
// halvex.ini, main or messenger view, the version information of the selected entry and the
// version update page. A shell over TMultiDBConfig.

#include "formBase.h"
#include "unitMultiDBConfig.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;

class TfrmMultiDBList : public TfrmBaseDialog {
    Q_OBJECT
public:
    explicit TfrmMultiDBList(QWidget* parent = nullptr, const QString& iniPath = {});

    TMultiDBConfig& Rules() { return m_rules; }

    QRadioButton* rbZeth = nullptr;
    QRadioButton* rbMSGRDatabase = nullptr;
    QTreeWidget* lvDatabases = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnSetDefault = nullptr;
    QPushButton* btnModify = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnPerformUpdates = nullptr;
    QCheckBox* chkShowVersionInfo = nullptr;
    QPlainTextEdit* memVersionInformation1 = nullptr;
    QStackedWidget* pages = nullptr;
    QListWidget* lstUpdate = nullptr;
    QLineEdit* EditUpdateUserID = nullptr;
    QLineEdit* EditUpdatePassword = nullptr;
    QPushButton* btnUpdateDatabases = nullptr;
    QPushButton* btnUpdateBack = nullptr;
    QPlainTextEdit* memUpdateProgress = nullptr;

    // The number of the selected entry, -1 without one.
    int SelectedNumber() const;
    void SelectNumber(int number);
    void FillList();

    void btnAddClick();
    void btnDeleteClick();
    void btnSetDefaultClick();
    void btnModifyClick();
    void btnClearClick();
    void btnSaveClick();
    void btnPerformUpdatesClick();
    void btnUpdateDatabasesClick();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void showError(const QString& text);
    void selectionChanged();
    void updateButtons();
    bool mayClose();

    TMultiDBConfig m_rules;
    bool m_closing = false;
};

// Opens the window modally; true when the list was changed (saved or not).
bool formMultiDBList_Execute(QWidget* parent);
