#pragma once
// The language dialog of the language switch: the languages with a translation, OK and Cancel.

#include "formBase.h"

class QListWidget;

class TfrmLanguage : public TfrmBaseDialog {
    Q_OBJECT
public:
    TfrmLanguage(int currentLangID, QWidget* parent = nullptr);
    // The LangID of the selected row; -1 without a selection.
    int SelectedLangID() const;
    QListWidget* lstLanguages = nullptr;
};

// Shows the dialog; true with langID set when a language was chosen with OK.
bool ChooseLanguage_b(QWidget* parent, int& langID);
