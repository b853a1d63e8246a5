/*
 * A push button in the manner of a bitmap button. A kind picks a translated caption, a modal
 * result and a standard icon, and a glyph strip supplies images for each button state. The button
 * paints its own glyph and caption according to layout, margin and spacing. Clicked handles the
 * kinds: Help walks up the parents for a HelpContext and hands it to the handler set by
 * SetHelpContextHandler, Close closes the window, and others end a QDialog with their modal
 * result. sizeHint and paintEvent both use CurrentGlyph, so the image chosen for the state also
 * sizes the button. UlmexOkCancelRow builds a centred OK and Cancel pair.
 */
#include "UlmexBitBtn.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

QString res(const char* text) {
    return QCoreApplication::translate("Resource", text);
}

// One handler for the whole process; while it is null, help clicks do nothing.
THelpContextHandler g_helpHandler = nullptr;

struct TKindInfo {
    const char* caption;
    int modalResult;
    QStyle::StandardPixmap glyph;
};

const TKindInfo& KindInfo(TBitBtnKind kind) {
    // Indexed by the kind's value, so rows must follow the enum's order up to bkAll. The first
    // row, with no caption and no result, also serves any value outside 0 to bkAll.
    // QT_TRANSLATE_NOOP only marks the captions; res translates them when they are read.
    static const TKindInfo table[] = {
        {"", mrNone, QStyle::SP_CustomBase},
        {QT_TRANSLATE_NOOP("Resource", "OK"), mrOk, QStyle::SP_DialogOkButton},
        {QT_TRANSLATE_NOOP("Resource", "Cancel"), mrCancel, QStyle::SP_DialogCancelButton},
        {QT_TRANSLATE_NOOP("Resource", "&Help"), mrNone, QStyle::SP_DialogHelpButton},
        {QT_TRANSLATE_NOOP("Resource", "&Yes"), mrYes, QStyle::SP_DialogYesButton},
        {QT_TRANSLATE_NOOP("Resource", "&No"), mrNo, QStyle::SP_DialogNoButton},
        {QT_TRANSLATE_NOOP("Resource", "&Close"), mrNone, QStyle::SP_DialogCloseButton},
        {QT_TRANSLATE_NOOP("Resource", "Abort"), mrAbort, QStyle::SP_DialogAbortButton},
        {QT_TRANSLATE_NOOP("Resource", "&Retry"), mrRetry, QStyle::SP_DialogRetryButton},
        {QT_TRANSLATE_NOOP("Resource", "&Ignore"), mrIgnore, QStyle::SP_DialogIgnoreButton},
        {QT_TRANSLATE_NOOP("Resource", "&All"), mrAll, QStyle::SP_DialogYesToAllButton},
    };
    const int i = int(kind);
    return table[(i >= 0 && i <= int(bkAll)) ? i : 0];
}

} // namespace

void SetHelpContextHandler(THelpContextHandler handler) {
    g_helpHandler = handler;
}

TUlmexBitBtn::TUlmexBitBtn(QWidget* parent) : QPushButton(parent) {
    // Not auto-default: only SetKind with OK or Yes, or an explicit setDefault, makes a button the
    // default.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &TUlmexBitBtn::Clicked);
}

QString TUlmexBitBtn::KindCaption(TBitBtnKind kind) {
    const char* caption = KindInfo(kind).caption;
    // An empty caption skips translation and gives an empty string.
    return *caption ? res(caption) : QString();
}

int TUlmexBitBtn::KindModalResult(TBitBtnKind kind) {
    return KindInfo(kind).modalResult;
}

void TUlmexBitBtn::SetKind(TBitBtnKind kind) {
    m_kind = kind;
    // A custom kind keeps the caption, result, cancel flag and glyph already set; only the kind
    // changes.
    if (kind == bkCustom) {
        update();
        return;
    }
    const TKindInfo& info = KindInfo(kind);
    setText(KindCaption(kind));
    m_modalResult = info.modalResult;
    // Cancel and No act as the cancel button. setDefault is only ever switched on here, never off
    // for other kinds.
    m_cancel = kind == bkCancel || kind == bkNo;
    if (kind == bkOK || kind == bkYes)
        setDefault(true);
    const QIcon icon = style()->standardIcon(info.glyph, nullptr, this);
    // The standard icon becomes a one-image strip of 16 by 16 pixels.
    m_glyph = icon.pixmap(16, 16);
    m_numGlyphs = 1;
    update();
}

void TUlmexBitBtn::SetGlyph(const QPixmap& glyph) {
    m_glyph = glyph;
    update();
}

void TUlmexBitBtn::SetNumGlyphs(int n) {
    // Clamped to 1 to 4, the most images a strip can hold.
    m_numGlyphs = qBound(1, n, 4);
    update();
}

void TUlmexBitBtn::SetLayout(TButtonLayout layout) {
    m_layout = layout;
    update();
}

void TUlmexBitBtn::SetMargin(int margin) {
    m_margin = margin;
    update();
}

void TUlmexBitBtn::SetSpacing(int spacing) {
    m_spacing = spacing;
    update();
}

void TUlmexBitBtn::SetWordWrap(bool wrap) {
    m_wordWrap = wrap;
    update();
}

void TUlmexBitBtn::Clicked() {
    if (m_kind == bkHelp) {
        // The nearest ancestor with a positive HelpContext wins, even when no handler is set. A
        // help button never ends the dialog.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            const int context = w->property("HelpContext").toInt();
            if (context > 0) {
                if (g_helpHandler)
                    g_helpHandler(context);
                break;
            }
        }
        return;
    }
    if (m_kind == bkClose) {
        // Close closes the top-level window instead of setting a result.
        if (QWidget* form = window())
            form->close();
        return;
    }
    // Kinds left at mrNone do nothing more. Outside a QDialog the result is ignored.
    if (m_modalResult != mrNone) {
        if (auto* dialog = qobject_cast<QDialog*>(window()))
            dialog->done(m_modalResult);
    }
}

QSize TUlmexBitBtn::sizeHint() const {
    QSize s = QPushButton::sizeHint(); // the caption and the style's margins
    const QPixmap glyph = CurrentGlyph();
    if (glyph.isNull())
        return s;
    // The device-independent size keeps the hint right for high-DPI pixmaps.
    const QSize gs = glyph.deviceIndependentSize().toSize();
    const int spacing = text().isEmpty() ? 0 : m_spacing;
    // Example: a 16 by 16 glyph beside the caption with spacing 4 widens the hint by 20 and makes
    // it at least 24 pixels high.
    if (m_layout == blGlyphLeft || m_layout == blGlyphRight) {
        s.rwidth() += gs.width() + spacing;
        s.setHeight(qMax(s.height(), gs.height() + 8));
    } else {
        s.rheight() += gs.height() + spacing;
        s.setWidth(qMax(s.width(), gs.width() + 8));
    }
    return s;
}

QPixmap TUlmexBitBtn::CurrentGlyph() const {
    if (m_glyph.isNull())
        return {};
    // The strip holds normal, disabled, pressed and down images side by side.
    const int n = qBound(1, m_numGlyphs, 4);
    // Example: a 64-pixel strip with four images gives 16-pixel images, and a disabled button
    // copies from x 16.
    const int w = m_glyph.width() / n;
    int index = 0;
    // Priority is disabled, then down, then checked. A state whose image the strip lacks uses the
    // normal image at index 0.
    if (!isEnabled() && n > 1)
        index = 1;
    else if (isDown() && n > 2)
        index = 2;
    else if (isChecked() && n > 3)
        index = 3;
    return m_glyph.copy(index * w, 0, w, m_glyph.height());
}

void TUlmexBitBtn::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Only the bevel is left to the style; the glyph and caption are drawn below by layout.
    option.text.clear();
    option.icon = QIcon();
    p.drawControl(QStyle::CE_PushButtonBevel, option);

    const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const QPixmap glyph = CurrentGlyph();
    const QSize gs = glyph.isNull() ? QSize() : glyph.deviceIndependentSize().toSize();
    const int spacing = (gs.isEmpty() || text().isEmpty()) ? 0 : m_spacing;
    const bool horizontal = m_layout == blGlyphLeft || m_layout == blGlyphRight;

    int flags = Qt::TextShowMnemonic | Qt::AlignCenter;
    if (m_wordWrap)
        flags |= Qt::TextWordWrap;
    // Kept at 1 or more, so a tiny button never measures text with zero or negative width.
    const int textRoom = qMax(1, horizontal ? area.width() - gs.width() - spacing : area.width());
    const QRect textBounds =
        fontMetrics().boundingRect(QRect(0, 0, textRoom, area.height()), flags, text());
    const QSize ts = text().isEmpty() ? QSize() : textBounds.size();

    // The block of glyph and caption is centred; Margin >= 0 pins it to the glyph's edge instead.
    const int blockW =
        horizontal ? gs.width() + spacing + ts.width() : qMax(gs.width(), ts.width());
    const int blockH =
        horizontal ? qMax(gs.height(), ts.height()) : gs.height() + spacing + ts.height();
    int x = area.left() + (area.width() - blockW) / 2;
    int y = area.top() + (area.height() - blockH) / 2;
    // A negative Margin keeps the centring; otherwise the block is pinned that far from the side
    // the layout names.
    if (m_margin >= 0) {
        if (m_layout == blGlyphLeft)
            x = area.left() + m_margin;
        else if (m_layout == blGlyphRight)
            x = area.right() - m_margin - blockW;
        else if (m_layout == blGlyphTop)
            y = area.top() + m_margin;
        else
            y = area.bottom() - m_margin - blockH;
    }
    // A pressed button shifts the whole block one pixel down and right.
    if (isDown()) {
        ++x;
        ++y;
    }
    QRect glyphRect, textRect;
    switch (m_layout) {
    case blGlyphLeft:
        glyphRect = QRect(QPoint(x, y + (blockH - gs.height()) / 2), gs);
        textRect = QRect(QPoint(x + gs.width() + spacing, y + (blockH - ts.height()) / 2), ts);
        break;
    case blGlyphRight:
        textRect = QRect(QPoint(x, y + (blockH - ts.height()) / 2), ts);
        glyphRect = QRect(QPoint(x + ts.width() + spacing, y + (blockH - gs.height()) / 2), gs);
        break;
    case blGlyphTop:
        glyphRect = QRect(QPoint(x + (blockW - gs.width()) / 2, y), gs);
        textRect = QRect(QPoint(x + (blockW - ts.width()) / 2, y + gs.height() + spacing), ts);
        break;
    case blGlyphBottom:
        textRect = QRect(QPoint(x + (blockW - ts.width()) / 2, y), ts);
        glyphRect = QRect(QPoint(x + (blockW - gs.width()) / 2, y + ts.height() + spacing), gs);
        break;
    }
    if (!glyph.isNull()) {
        // A disabled button without its own disabled image draws the normal image at 40% opacity,
        // and the opacity is reset afterwards.
        if (!isEnabled() && m_numGlyphs < 2)
            p.setOpacity(0.4);
        p.drawPixmap(glyphRect, glyph);
        p.setOpacity(1.0);
    }
    if (!text().isEmpty()) {
        if (isEnabled()) {
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(textRect, flags, text());
        } else {
            // Embossed: a light copy one pixel down and right under the shadow-coloured text.
            p.setPen(palette().color(QPalette::Light));
            p.drawText(textRect.translated(1, 1), flags, text());
            p.setPen(palette().color(QPalette::Dark));
            p.drawText(textRect, flags, text());
        }
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

QHBoxLayout* UlmexOkCancelRow(QWidget* parent, QPushButton*& ok, QPushButton*& cancel) {
    auto* okButton = new TUlmexBitBtn(parent);
    okButton->SetKind(bkOK);
    // With mrNone, a click does not end the dialog; whatever is connected to clicked decides what
    // happens.
    okButton->SetModalResult(mrNone);
    okButton->setObjectName(QStringLiteral("btnOK"));
    okButton->setDefault(true);
    auto* cancelButton = new TUlmexBitBtn(parent);
    // Keeps mrCancel, so a click ends an enclosing QDialog with that result.
    cancelButton->SetKind(bkCancel);
    cancelButton->setObjectName(QStringLiteral("btnCancel"));
    auto* row = new QHBoxLayout;
    // Stretches on both sides centre the pair.
    row->addStretch();
    row->addWidget(okButton);
    row->addWidget(cancelButton);
    row->addStretch();
    ok = okButton;
    cancel = cancelButton;
    return row;
}
