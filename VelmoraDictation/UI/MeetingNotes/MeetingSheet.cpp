/*
 * Builds the common frame of the meeting view's dialogs: a column without margins that takes the
 * header, the footer and whatever else a subclass adds, in the order of the calls. The view is
 * both the dialog's parent and the target of cancellation.
 */
#include "MeetingSheet.h"

#include "MeetingDetailView.h"
#include "MeetingViewParts.h"
#include "UI/Brand/DefaultButton.h"
#include "UI/Brand/MnemonicText.h"
#include "UI/Brand/VelmoraBrand.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vrell {

MeetingSheet::MeetingSheet(MeetingDetailView &view)
    : QDialog(&view)
    , m_view(view)
    , m_column(new QVBoxLayout(this))
{
    setWindowModality(Qt::WindowModal);
    // Closing deletes the sheet, so it must live on the heap, and code that may outlast it needs a
    // guarded pointer, as in ask().
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
}

void MeetingSheet::present()
{
    open();
}

void MeetingSheet::addHeader(const QString &title, const QString &subtitle)
{
    auto *padding = new QVBoxLayout;
    padding->setContentsMargins(24, 22, 24, 16);
    padding->addWidget(MeetingDetailView::sheetHeader(title, subtitle));
    m_column->addLayout(padding);
}

QHBoxLayout *MeetingSheet::addFooter(QPushButton *close, QPushButton *accept)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(12);
    // Buttons in a dialog are auto-default, so a focused close button would otherwise take Return
    // from `accept`.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(close);
    row->addStretch(1);
    makeDefaultButton(*this, *accept);
    row->addWidget(accept);
    m_column->addLayout(row);
    return row;
}

void MeetingSheet::cancelsOperationWhenClosed()
{
    // QDialog emits finished for accept and reject alike, so accepting the sheet also cancels the
    // operation.
    connect(this, &QDialog::finished, &m_view, &MeetingDetailView::cancelOperation);
}

QPushButton *MeetingSheet::prominentButton(const QString &title)
{
    auto *button = new QPushButton(MnemonicText::literal(title));
    VelmoraBrand::makeProminent(*button, VelmoraBrand::accent());
    return button;
}

} // namespace vrell
