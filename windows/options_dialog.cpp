/*
 * Builds a modal dialog of four check boxes and three notes, then hands back the state of the
 * boxes as the new declarations. Edit runs it from start to end: the constructor fills the boxes
 * from the current values, exec() lets the user change them, and declarations() reads them
 * afterwards. The boxes themselves hold the state in between, so nothing is stored outside them
 * until the caller takes the result.
 */
#include "windows/options_dialog.h"

#include "platform/window_services.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>

namespace veltrano {

OptionsDialog::OptionsDialog(QWidget* mainWindow, const PageDeclarations& declarations)
    : QDialog(mainWindow, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                              | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("OptionsDialog"));
    setWindowTitle(QStringLiteral("Opções"));
    if (mainWindow)
        setWindowIcon(mainWindow->windowIcon());
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    platform::SetClientSizeTwips(this, 4050, 3720);

    scriptsBox_ = addBox("ScriptsBox", QStringLiteral(" VBScript ou Javascript"), 120, 2415,
                         declarations.scripts);
    imageMapsBox_ = addBox("ImageMapsBox", QStringLiteral("Mapeamento de Imagens"), 480, 3135,
                           declarations.imageMaps);
    fontOptionsBox_ = addBox("FontOptionsBox", QStringLiteral("Múltiplas Opções de Fontes"), 840, 3015,
                             declarations.fontOptions);
    // One row more for the maximum form, which the three declarations above do not steer.
    maximalBox_ = addBox("MaximalBox", QStringLiteral("Compactação máxima"), 1200, 2415, declarations.maximal);
    addNote(QStringLiteral("Caso a página use alguns dos itens acima, deixe marcado seus respectivos check boxes."),
            1800, 3735, 615);
    addNote(QStringLiteral("Obs: Quando um diretório é compactado, todas as páginas são comprimidas com as mesmas "
                           "opções"),
            2520, 3735, 615);
    addNote(QStringLiteral("Consulte a ajuda para maiores detalhes."), 3240, 3855, 255);

    // Each call links one pair, so the chain needs all four boxes to exist already and follows
    // their order from top to bottom.
    setTabOrder(scriptsBox_, imageMapsBox_);
    setTabOrder(imageMapsBox_, fontOptionsBox_);
    setTabOrder(fontOptionsBox_, maximalBox_);
    scriptsBox_->setFocus();

    platform::CentreOnScreen(this);
}

QCheckBox* OptionsDialog::addBox(const char* name, const QString& caption, int top, int width, bool checked)
{
    auto* box = new QCheckBox(caption, this);
    box->setObjectName(QLatin1String(name));
    box->setChecked(checked);
    // Measures are in twips, 1440 to the inch. Rows start 360 apart but are 375 high, so the first
    // box ends at 120 + 375 = 495, 15 past the top of the second at 480.
    platform::PlaceTwips(box, 120, top, width, 375);
    return box;
}

QLabel* OptionsDialog::addNote(const QString& text, int top, int width, int height)
{
    auto* note = new QLabel(text, this);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    note->setBackgroundRole(QPalette::Base);
    note->setAutoFillBackground(true);
    platform::PlaceTwips(note, 120, top, width, height);
    return note;
}

PageDeclarations OptionsDialog::declarations() const
{
    // The values go in by position and are all bool: two swapped here would still compile and
    // exchange their meanings.
    return {scriptsBox_->isChecked(), imageMapsBox_->isChecked(), fontOptionsBox_->isChecked(), maximalBox_->isChecked()};
}

void OptionsDialog::keyPressEvent(QKeyEvent* event)
{
    // The system menu is the only way out: Escape does not close the dialog.
    if (event->key() == Qt::Key_Escape) {
        // Accepted and kept from QDialog, whose own handling of Escape would reject the dialog and
        // so close it.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool OptionsDialog::event(QEvent* event)
{
    // The base class goes first, so that the mark set below is not cleared by its handling of the
    // same event.
    const bool handled = QDialog::event(event);
    // The keyboard is the dialog's way of working: the focused box shows its mark from the
    // start, not only after a first Tab. Showing and activating the window clear the mark.
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)
        setAttribute(Qt::WA_KeyboardFocusChange);
    return handled;
}

PageDeclarations OptionsDialog::Edit(QWidget* mainWindow, const PageDeclarations& current)
{
    OptionsDialog dialog(mainWindow, current);
    // The result code is ignored because accepting and rejecting count the same; the dialog is a
    // local, so its boxes can still be read.
    dialog.exec();
    return dialog.declarations();
}

}  // namespace veltrano
