/*
 * Sets up a message box for a destructive action and reports whether that action was chosen. The
 * constructor does all the setup, so a caller only runs the box and then asks confirmed().
 */
#include "DestructiveConfirmation.h"

#include "MnemonicText.h"
#include "PhosphorImages.h"
#include "VelmoraBrand.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace vrell {
namespace {

QPixmap destructiveGlyph(qreal ratio)
{
    // The pixmap is sized in device pixels, 64 by 64 at a ratio of 2. Setting the ratio on it lets
    // the painting below stay in 32-point coordinates.
    QPixmap pixmap(QSize(DestructiveConfirmation::glyphSize, DestructiveConfirmation::glyphSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    PhosphorImages::paint(painter, QRectF(0, 0, DestructiveConfirmation::glyphSize, DestructiveConfirmation::glyphSize),
                          PhosphorGlyph::trash, PhosphorWeight::regular, VelmoraBrand::destructive());
    return pixmap;
}

} // namespace

DestructiveConfirmation::DestructiveConfirmation(const QString &question, const QString &message, const QString &action,
                                                 QWidget *parent)
    : QMessageBox(parent)
{
    setIconPixmap(destructiveGlyph(parent ? parent->devicePixelRatioF() : qGuiApp->devicePixelRatio()));
    // Plain text shows markup characters in the question or message as they are.
    setTextFormat(Qt::PlainText);
    setWindowTitle(question);
    setText(question);
    setInformativeText(message);
    m_action = addButton(MnemonicText::literal(action), QMessageBox::DestructiveRole);
    VelmoraBrand::makeProminent(*m_action, VelmoraBrand::destructive());
    m_cancel = addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    setDefaultButton(m_cancel);
    setEscapeButton(m_cancel);
}

bool DestructiveConfirmation::confirmed() const
{
    // No button counts as clicked until the user answers, so this is false before then.
    return clickedButton() == m_action;
}

} // namespace vrell
