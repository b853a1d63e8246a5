/*
 * Window bases. TfrmBase centres itself on the primary screen, in the constructor and again at the
 * first show. It owns a timer whose expiry cancels the window, and it turns reject (Escape) into a
 * click on a visible, enabled Cancel button. TfrmBaseDialog sets title-bar flags without a close
 * box. TfrmBaseDialogTimeOut restarts the timer on every show and stops it on hide. TfrmBaseEdit
 * adds OK and Cancel buttons that stay in the bottom-right corner after every resize.
 */
#include "formBase.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace {
QString res(const char* text) {
    // Uses the "Resource" context, the same one the QT_TRANSLATE_NOOP markers at the callers use.
    return QCoreApplication::translate("Resource", text);
}
} // namespace

TfrmBase::TfrmBase(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmBase"));
    resize(435, 300);
    UlmexETimer1 = new TUlmexETimer(this);
    UlmexETimer1->setObjectName(QStringLiteral("UlmexETimer1"));
    // 310000 ms is the same 310 seconds passed as the snooze time.
    UlmexETimer1->setInterval(310000);
    UlmexETimer1->SetSnoozeSecs(310);
    connect(UlmexETimer1, &QTimer::timeout, this, &TfrmBase::UlmexETimer1Timer);
    CenterOnScreen();
}

void TfrmBase::CenterOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect s = screen->geometry();
    // Example: on a 1920x1080 screen at the origin, a 435x300 window moves to (742, 390).
    move(s.left() + (s.width() - width()) / 2, s.top() + (s.height() - height()) / 2);
}

// QDialog::reject is not called. Without a visible, enabled button that has Cancel set, Escape
// does nothing. If there are several, the first in findChildren order wins.
void TfrmBase::reject() {
    const QList<TUlmexBitBtn*> buttons = findChildren<TUlmexBitBtn*>();
    for (TUlmexBitBtn* b : buttons) {
        if (b->Cancel() && b->isVisible() && b->isEnabled()) {
            // The click runs the button's own handling, so the window ends the way that button
            // does.
            b->click();
            return;
        }
    }
}

void TfrmBase::closeEvent(QCloseEvent* event) {
    if (isVisible())
        SetModalResult(mrCancel);
    event->accept();
}

void TfrmBase::UlmexETimer1Timer() {
    // The timer fires every interval, but the window is cancelled only once Expired reports true.
    if (UlmexETimer1->Expired())
        SetModalResult(mrCancel);
}

void TfrmBase::showEvent(QShowEvent* event) {
    // Derived windows size themselves after the base constructor ran, so centre once more.
    if (!m_centred) {
        m_centred = true;
        CenterOnScreen();
    }
    QDialog::showEvent(event);
}

TfrmBaseDialog::TfrmBaseDialog(QWidget* parent) : TfrmBase(parent) {
    setObjectName(QStringLiteral("frmBaseDialog"));
    // No WindowCloseButtonHint or system menu, so these dialogs have no close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
}

TfrmBaseDialogTimeOut::TfrmBaseDialogTimeOut(QWidget* parent) : TfrmBaseDialog(parent) {
    setObjectName(QStringLiteral("frmBaseDialogTimeOut"));
}

void TfrmBaseDialogTimeOut::UlmexETimer1Timer() {
    if (UlmexETimer1->Expired())
        SetModalResult(mrCancel);
}

void TfrmBaseDialogTimeOut::showEvent(QShowEvent* event) {
    TfrmBaseDialog::showEvent(event);
    // Reset before start, so each showing gets a full period from scratch.
    UlmexETimer1->Reset();
    UlmexETimer1->start();
}

void TfrmBaseDialogTimeOut::hideEvent(QHideEvent* event) {
    // Stopped before the base hides the window, so a hidden window is not cancelled later.
    UlmexETimer1->stop();
    TfrmBaseDialog::hideEvent(event);
}

TfrmBaseEdit::TfrmBaseEdit(QWidget* parent) : TfrmBase(parent) {
    setObjectName(QStringLiteral("frmBaseEdit"));
    setWindowTitle(res(QT_TRANSLATE_NOOP("Resource", "Edit Form")));
    // Edit forms keep a close box; closing a visible one goes through closeEvent as mrCancel.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(435, 307);
    btnOK = new TUlmexBitBtn(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->SetKind(bkOK);
    btnCancel = new TUlmexBitBtn(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->SetKind(bkCancel);
    PlaceButtons();
    CenterOnScreen();
}

void TfrmBaseEdit::resizeEvent(QResizeEvent* event) {
    // The buttons are placed again on every resize so they stay in the corner.
    TfrmBase::resizeEvent(event);
    PlaceButtons();
}

void TfrmBaseEdit::PlaceButtons() {
    // 75 x 25 unless the caption (a translated one) needs more.
    const int top = height() - 25 - 10;
    // With the default 435x307 size and 75-pixel captions: top = 307 - 35 = 272, Cancel at x 350,
    // and OK at x 435 - 75 - 75 - 18 = 267, leaving an 8-pixel gap. A wider Cancel pushes OK to
    // the left.
    const int cancelWidth = qMax(75, btnCancel->sizeHint().width());
    const int okWidth = qMax(75, btnOK->sizeHint().width());
    btnCancel->setGeometry(width() - cancelWidth - 10, top, cancelWidth, 25);
    btnOK->setGeometry(width() - cancelWidth - okWidth - 18, top, okWidth, 25);
}
