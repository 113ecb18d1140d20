/*
 * Qt Test suite that drives the real modal options dialog and then feeds its answer to the page
 * compactor. Tests either build the dialog directly, to look at layout, wrapping and focus, or
 * open it through showAndAct, which passes declarations_ in and stores what comes back. That
 * stored answer is compared with the expected flags, turned into compaction options by
 * DeriveCompactionOptions, and in two tests run through CompactPage on a small page. declarations_
 * is the state shared between openings, and init resets it before each test function and each data
 * row.
 */
#include "engine/compaction.h"
#include "platform/window_services.h"
#include "windows/options_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

using veltrano::DeriveCompactionOptions;
using veltrano::OptionsDialog;
using veltrano::PageDeclarations;

// Lets QTest::addColumn and QFETCH carry a PageDeclarations inside a QVariant. The macro has to
// stand at global scope, ahead of the first use of the type in a data table.
Q_DECLARE_METATYPE(PageDeclarations)

namespace {

// Prints each flag as 0 or 1, so the default state reads "scripts 1 maps 1 fonts 0 max 0".
// Comparing these strings lets a failed QCOMPARE show which flag differs.
QString Describe(const PageDeclarations& d)
{
    return QStringLiteral("scripts %1 maps %2 fonts %3 max %4").arg(d.scripts).arg(d.imageMaps).arg(d.fontOptions).arg(d.maximal);
}

// Equality goes through the text, so a field added to PageDeclarations is ignored here until
// Describe prints it as well.
bool Same(const PageDeclarations& a, const PageDeclarations& b)
{
    return Describe(a) == Describe(b);
}

// Searches the dialog's children by object name and type, and yields null when nothing matches.
// Most callers dereference the result at once, so the names used in the tests must stay equal to
// the object names the dialog sets.
QCheckBox* Box(QWidget* dialog, const char* name)
{
    return dialog->findChild<QCheckBox*>(QLatin1String(name));
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name without that ending. Renaming one of such a pair means renaming the other.
class OptionsTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void dialogIsLaidOutAsDesigned();
    void notesWrapInTheirLabels();
    void focusMovesThroughTheBoxesInOrder();
    void focusedBoxShowsItsMarkFromTheStart();

    void firstOpeningShowsTheDefaults();
    void openingShowsTheFlagsAndAnUntouchedCloseKeepsThem_data();
    void openingShowsTheFlagsAndAnUntouchedCloseKeepsThem();
    void closeWritesTheDerivedFlags_data();
    void closeWritesTheDerivedFlags();
    void everyWayOutApplies_data();
    void everyWayOutApplies();
    void escapeDoesNotClose();

    void compactionFollowsTheFlags_data();
    void maximalBoxChoosesTheMaximumForm_data();
    void maximalBoxChoosesTheMaximumForm();
    void compactionFollowsTheFlags();

private:
    // Shows the dialog from the stand-in main window and runs `act` on it once
    // it is the active modal window; a watchdog closes it if `act` did not.
    bool showAndAct(const std::function<void(OptionsDialog*)>& act);

    // Parent handed to every dialog; the tests never show it. Its icon is the one the layout test
    // expects the dialog to carry.
    QWidget mainWindow_;
    // What a main window keeps: the dialog's last answer.
    PageDeclarations declarations_;
};

void OptionsTest::init()
{
    declarations_ = PageDeclarations{};
    // A solid red icon gives the layout test real pixels to compare, which a window without an
    // icon would not.
    QPixmap icon(32, 32);
    icon.fill(Qt::red);
    mainWindow_.setWindowIcon(QIcon(icon));
}

// OptionsDialog::Edit blocks until the dialog closes, so `act` has to run from a timer that fires
// inside the dialog's own event loop. The result is true when `act` ran, the dialog closed before
// the watchdog fired, and the dialog object is gone afterwards. `act` must close the dialog
// itself; otherwise the watchdog ends the wait and the call returns false.
bool OptionsTest::showAndAct(const std::function<void(OptionsDialog*)>& act)
{
    // A QPointer turns null when its object is destroyed, which is how the end of the function can
    // tell that Edit left no dialog behind.
    QPointer<OptionsDialog> seen;
    bool acted = false;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<OptionsDialog*>(QApplication::activeModalWidget());
        // The poll keeps ticking every 10 ms, so early ticks may find no dialog yet and later ones
        // must not run `act` again.
        if (!dialog || acted)
            return;
        // Set before `act` is called, because `act` may process events and let another tick in.
        acted = true;
        seen = dialog;
        act(dialog);
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, this, [&] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    // Both timers must be started before Edit, since nothing after that call runs until the dialog
    // has closed.
    poll.start();
    watchdog.start(5000);
    declarations_ = OptionsDialog::Edit(&mainWindow_, declarations_);
    // A single-shot timer is no longer active once it has fired, so an active watchdog means the
    // dialog closed within 5 seconds.
    const bool inTime = watchdog.isActive();
    // The dialog is destroyed once the call returns.
    return acted && inTime && seen.isNull();
}

void OptionsTest::dialogIsLaidOutAsDesigned()
{
    OptionsDialog dialog(&mainWindow_, declarations_);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Opções"));
    QCOMPARE(dialog.size(), QSize(270, 248));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    // Compared as images because QIcon has no equality operator.
    QCOMPARE(dialog.windowIcon().pixmap(32).toImage(), mainWindow_.windowIcon().pixmap(32).toImage());
    // The four check boxes are the only buttons: there is no OK or Cancel, so closing the window
    // is what applies the choice.
    QVERIFY(dialog.findChildren<QAbstractButton*>().size() == 4);

    QCOMPARE(dialog.backgroundRole(), QPalette::Base);
    QVERIFY(dialog.autoFillBackground());

    struct Expected {
        const char* name;
        QString caption;
        QRect place;
    };
    const Expected boxes[] = {
        {"ScriptsBox", QStringLiteral(" VBScript ou Javascript"), QRect(8, 8, 161, 25)},
        {"ImageMapsBox", QStringLiteral("Mapeamento de Imagens"), QRect(8, 32, 209, 25)},
        {"FontOptionsBox", QStringLiteral("Múltiplas Opções de Fontes"), QRect(8, 56, 201, 25)},
        {"MaximalBox", QStringLiteral("Compactação máxima"), QRect(8, 80, 161, 25)},
    };
    for (const Expected& e : boxes) {
        QCheckBox* box = Box(&dialog, e.name);
        QVERIFY2(box, e.name);
        QCOMPARE(box->text(), e.caption);
        QCOMPARE(box->geometry(), e.place);
        QVERIFY(!box->isTristate());
    }

    const Expected notes[] = {
        {"", QStringLiteral("Caso a página use alguns dos itens acima, deixe marcado seus respectivos check boxes."),
         QRect(8, 120, 249, 41)},
        {"", QStringLiteral("Obs: Quando um diretório é compactado, todas as páginas são comprimidas com as mesmas opções"),
         QRect(8, 168, 249, 41)},
        {"", QStringLiteral("Consulte a ajuda para maiores detalhes."), QRect(8, 216, 257, 17)},
    };
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    QCOMPARE(labels.size(), 3);
    for (const Expected& e : notes) {
        QLabel* label = nullptr;
        // The notes are found by their text, unlike the boxes, which are found by object name. A
        // changed caption therefore fails as a missing label.
        for (QLabel* l : labels)
            if (l->text() == e.caption)
                label = l;
        QVERIFY2(label, qPrintable(e.caption));
        QCOMPARE(label->geometry(), e.place);
        QCOMPARE(label->backgroundRole(), QPalette::Base);
        QVERIFY(label->autoFillBackground());
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    }

    // Centred on the screen by the outer size; offscreen adds no frame.
    const QRect screen = dialog.screen()->geometry();
    // With no frame, a 270 by 248 dialog on an 800 by 600 screen belongs at (265, 176).
    QCOMPARE(dialog.pos(), QPoint((screen.width() - dialog.frameGeometry().width()) / 2,
                                  (screen.height() - dialog.frameGeometry().height()) / 2));
}

void OptionsTest::notesWrapInTheirLabels()
{
    OptionsDialog dialog(&mainWindow_, declarations_);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        QVERIFY(label->wordWrap());
        const QFontMetrics metrics(label->font());
        // Lays the text out in the label's width with height to spare. A single word too wide to
        // wrap would push the measured width past the label's.
        const QRect needed = metrics.boundingRect(QRect(0, 0, label->width(), 1000), Qt::TextWordWrap, label->text());
        QVERIFY2(needed.width() <= label->width(), qPrintable(label->text()));
        // The two long notes break into lines instead of running past their label.
        if (label->height() > 20)
            QVERIFY2(needed.height() > metrics.height(), qPrintable(label->text()));
    }
}

void OptionsTest::focusMovesThroughTheBoxesInOrder()
{
    OptionsDialog dialog(&mainWindow_, declarations_);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCheckBox* order[] = {Box(&dialog, "ScriptsBox"), Box(&dialog, "ImageMapsBox"), Box(&dialog, "FontOptionsBox"),
                          Box(&dialog, "MaximalBox")};
    // Focus arrives through the event loop after activation, hence the retrying compare. The later
    // checks can be immediate because keyClick delivers its events before it returns.
    QTRY_COMPARE(QApplication::focusWidget(), order[0]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), order[1]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), order[2]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), order[3]);
    // Tab on the last box returns to the first, which also shows that the labels take no part in
    // the chain.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), order[0]);
}

void OptionsTest::focusedBoxShowsItsMarkFromTheStart()
{
    OptionsDialog dialog(&mainWindow_, declarations_);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCheckBox* scripts = Box(&dialog, "ScriptsBox");
    QTRY_COMPARE(QApplication::focusWidget(), scripts);
    // No key pressed yet: the box that has the focus looks different from itself without it.
    const QImage focused = scripts->grab().toImage();
    // Moving the focus with a reason other than Tab keeps keyboard navigation out of the
    // comparison, so the two images differ by the focus alone.
    Box(&dialog, "ImageMapsBox")->setFocus(Qt::OtherFocusReason);
    QCOMPARE(QApplication::focusWidget(), Box(&dialog, "ImageMapsBox"));
    const QImage unfocused = scripts->grab().toImage();
    QVERIFY(focused != unfocused);
}

void OptionsTest::firstOpeningShowsTheDefaults()
{
    // Each variable starts as the opposite of what is expected, so a value that was never read
    // from the dialog fails.
    bool scripts = false, maps = false, fonts = true, maximal = true;
    QVERIFY(showAndAct([&](OptionsDialog* dialog) {
        scripts = Box(dialog, "ScriptsBox")->isChecked();
        maps = Box(dialog, "ImageMapsBox")->isChecked();
        fonts = Box(dialog, "FontOptionsBox")->isChecked();
        maximal = Box(dialog, "MaximalBox")->isChecked();
        dialog->close();
    }));
    QVERIFY(scripts);
    QVERIFY(maps);
    QVERIFY(!fonts);
    QVERIFY(!maximal);
    QVERIFY(Same(declarations_, PageDeclarations{}));
}

void OptionsTest::openingShowsTheFlagsAndAnUntouchedCloseKeepsThem_data()
{
    QTest::addColumn<PageDeclarations>("declared");
    for (int bits = 0; bits < 8; ++bits) {
        // Bit 4 is scripts, bit 2 maps and bit 1 fonts: 5 gives scripts and fonts without maps, in
        // the row "boxes 101". The maximal flag keeps its default.
        const PageDeclarations declared{bool(bits & 4), bool(bits & 2), bool(bits & 1)};
        QTest::newRow(qPrintable(QStringLiteral("boxes %1%2%3").arg(bits >> 2).arg((bits >> 1) & 1).arg(bits & 1)))
            << declared;
    }
}

void OptionsTest::openingShowsTheFlagsAndAnUntouchedCloseKeepsThem()
{
    QFETCH(PageDeclarations, declared);
    declarations_ = declared;
    PageDeclarations shown;
    QVERIFY(showAndAct([&](OptionsDialog* dialog) {
        shown.scripts = Box(dialog, "ScriptsBox")->isChecked();
        shown.imageMaps = Box(dialog, "ImageMapsBox")->isChecked();
        shown.fontOptions = Box(dialog, "FontOptionsBox")->isChecked();
        dialog->close();
    }));
    // The maximal box is not read, so `shown` and `declared` both hold the default for it. The
    // next compare does cover the flag as the dialog returned it.
    QCOMPARE(Describe(shown), Describe(declared));
    QCOMPARE(Describe(declarations_), Describe(declared));
}

// In all eight combinations keepLineBreaks equals scripts, and removeQuotes is set when both maps
// and fonts are off. Scripts alone therefore sets both flags; the compaction test shows that
// quotes then stay, because lines are kept.
void OptionsTest::closeWritesTheDerivedFlags_data()
{
    QTest::addColumn<bool>("scripts");
    QTest::addColumn<bool>("imageMaps");
    QTest::addColumn<bool>("fontOptions");
    QTest::addColumn<bool>("keepLineBreaks");
    QTest::addColumn<bool>("removeQuotes");

    QTest::newRow("all three: lines kept") << true << true << true << true << false;
    QTest::newRow("scripts and maps: lines kept") << true << true << false << true << false;
    QTest::newRow("scripts and fonts: lines kept") << true << false << true << true << false;
    QTest::newRow("scripts alone: lines kept, remove flag set") << true << false << false << true << true;
    QTest::newRow("maps and fonts: joined, quotes kept") << false << true << true << false << false;
    QTest::newRow("maps alone: joined, quotes kept") << false << true << false << false << false;
    QTest::newRow("fonts alone: joined, quotes kept") << false << false << true << false << false;
    QTest::newRow("none: joined, quotes removed") << false << false << false << false << true;
}

void OptionsTest::closeWritesTheDerivedFlags()
{
    QFETCH(bool, scripts);
    QFETCH(bool, imageMaps);
    QFETCH(bool, fontOptions);
    QFETCH(bool, keepLineBreaks);
    QFETCH(bool, removeQuotes);

    // Every row starts from a state that differs from it in each box.
    declarations_ = {!scripts, !imageMaps, !fontOptions};
    QVERIFY(showAndAct([&](OptionsDialog* dialog) {
        // A click toggles, so the row's values come out only if the dialog opened with the
        // inverted state. For scripts = true the box must open clear and be ticked by the click.
        QTest::mouseClick(Box(dialog, "ScriptsBox"), Qt::LeftButton);
        QTest::mouseClick(Box(dialog, "ImageMapsBox"), Qt::LeftButton);
        QTest::mouseClick(Box(dialog, "FontOptionsBox"), Qt::LeftButton);
        dialog->close();
    }));
    QCOMPARE(declarations_.scripts, scripts);
    QCOMPARE(declarations_.imageMaps, imageMaps);
    QCOMPARE(declarations_.fontOptions, fontOptions);
    QCOMPARE(DeriveCompactionOptions(declarations_).keepLineBreaks, keepLineBreaks);
    QCOMPARE(DeriveCompactionOptions(declarations_).removeQuotes, removeQuotes);

    // The next opening shows the boxes as they were left.
    bool shownScripts = !scripts, shownMaps = !imageMaps, shownFonts = !fontOptions;
    // Here declarations_ is the answer from the first opening, passed back in as the start state
    // of the second.
    QVERIFY(showAndAct([&](OptionsDialog* dialog) {
        shownScripts = Box(dialog, "ScriptsBox")->isChecked();
        shownMaps = Box(dialog, "ImageMapsBox")->isChecked();
        shownFonts = Box(dialog, "FontOptionsBox")->isChecked();
        dialog->close();
    }));
    QCOMPARE(shownScripts, scripts);
    QCOMPARE(shownMaps, imageMaps);
    QCOMPARE(shownFonts, fontOptions);
}

void OptionsTest::everyWayOutApplies_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("close request from the frame") << 0;
    QTest::newRow("Alt+F4 as a close event") << 1;
    QTest::newRow("reject from the window system") << 2;
}

void OptionsTest::everyWayOutApplies()
{
    QFETCH(int, way);
    QVERIFY(showAndAct([&](OptionsDialog* dialog) {
        // Scripts and maps are on by default, so clearing them makes a change that a discarded
        // answer would reveal. Fonts is already off.
        Box(dialog, "ScriptsBox")->setChecked(false);
        Box(dialog, "ImageMapsBox")->setChecked(false);
        if (way == 0) {
            dialog->close();
        } else if (way == 1) {
            QCloseEvent close;
            // Sends the event straight to the dialog without going through QWidget::close(). If
            // this did not end the modal loop, the watchdog would, and showAndAct would return
            // false.
            QApplication::sendEvent(dialog, &close);
        } else {
            // A plain QDialog treats reject as cancel; here it must apply the boxes like the other
            // ways out.
            dialog->reject();
        }
    }));
    QVERIFY(Same(declarations_, PageDeclarations{false, false, false}));
}

void OptionsTest::escapeDoesNotClose()
{
    bool openAfterEscape = false;
    QVERIFY(showAndAct([&](OptionsDialog* dialog) {
        // QDialog normally answers Escape with reject(), which in this dialog would apply and
        // close. The key goes to a box, as it would for a user, and visibility is read before the
        // explicit close.
        QTest::keyClick(Box(dialog, "ScriptsBox"), Qt::Key_Escape);
        openAfterEscape = dialog->isVisible();
        dialog->close();
    }));
    QVERIFY(openAfterEscape);
}

void OptionsTest::compactionFollowsTheFlags_data()
{
    QTest::addColumn<bool>("scripts");
    QTest::addColumn<bool>("imageMaps");
    QTest::addColumn<bool>("fontOptions");
    QTest::addColumn<bool>("linesKept");
    QTest::addColumn<bool>("quotesKept");

    QTest::newRow("scripts alone keep lines and quotes") << true << false << false << true << true;
    QTest::newRow("scripts with maps keep lines and quotes") << true << true << false << true << true;
    QTest::newRow("maps alone join and keep quotes") << false << true << false << false << true;
    QTest::newRow("fonts alone join and keep quotes") << false << false << true << false << true;
    QTest::newRow("none join and remove quotes") << false << false << false << false << false;
}

// Takes the box states through the dialog, the derived options and the compactor, then checks the
// page text itself.
void OptionsTest::compactionFollowsTheFlags()
{
    QFETCH(bool, scripts);
    QFETCH(bool, imageMaps);
    QFETCH(bool, fontOptions);
    QFETCH(bool, linesKept);
    QFETCH(bool, quotesKept);

    QVERIFY(showAndAct([&](OptionsDialog* dialog) {
        Box(dialog, "ScriptsBox")->setChecked(scripts);
        Box(dialog, "ImageMapsBox")->setChecked(imageMaps);
        Box(dialog, "FontOptionsBox")->setChecked(fontOptions);
        dialog->close();
    }));
    // Three quoted attributes give six quote characters. The two spaces before the first line
    // break and the missing break at the end show what the line-keeping form does: it trims the
    // former and adds the latter.
    const std::string page = "<p class=\"c\">um  \r\n<map name=\"m\">\r\n<area href=\"a.htm\">";
    const QByteArray result = QByteArray::fromStdString(veltrano::CompactPage(page, DeriveCompactionOptions(declarations_)));
    if (linesKept)
        QCOMPARE(result, QByteArray("<p class=\"c\">um\r\n<map name=\"m\">\r\n<area href=\"a.htm\">\r\n"));
    else
        QVERIFY2(!result.contains('\r') && !result.contains('\n'), result.constData());
    QCOMPARE(result.count('"'), quotesKept ? 6 : 0);
    // The text name=m can appear only when the quotes are gone, since the quoted form is name="m".
    // The two conditions must therefore always be opposite.
    QVERIFY2(result.contains("name=m") != quotesKept, result.constData());
}

// The fourth box alone chooses the maximum form, whatever the three
// declarations say; off, they choose as before.
void OptionsTest::maximalBoxChoosesTheMaximumForm_data()
{
    QTest::addColumn<bool>("scripts");
    QTest::addColumn<bool>("imageMaps");
    QTest::addColumn<bool>("maximal");

    QTest::newRow("off with scripts: lines kept") << true << true << false;
    QTest::newRow("off without scripts or maps: joined") << false << false << false;
    QTest::newRow("on with scripts and maps: maximum") << true << true << true;
    QTest::newRow("on without scripts or maps: maximum") << false << false << true;
}

void OptionsTest::maximalBoxChoosesTheMaximumForm()
{
    QFETCH(bool, scripts);
    QFETCH(bool, imageMaps);
    QFETCH(bool, maximal);

    // Scripts, maps and maximal start inverted and are each clicked once; fonts stays off and is
    // not clicked.
    declarations_ = {!scripts, !imageMaps, false, !maximal};
    QVERIFY(showAndAct([&](OptionsDialog* dialog) {
        QTest::mouseClick(Box(dialog, "ScriptsBox"), Qt::LeftButton);
        QTest::mouseClick(Box(dialog, "ImageMapsBox"), Qt::LeftButton);
        QTest::mouseClick(Box(dialog, "MaximalBox"), Qt::LeftButton);
        dialog->close();
    }));
    QCOMPARE(declarations_.maximal, maximal);
    QCOMPARE(DeriveCompactionOptions(declarations_).maximal, maximal);

    const std::string page = "<ul>\r\n  <li class=\"c\">um</li>\r\n  <!-- nota -->\r\n</ul>\r\n";
    const QByteArray result = QByteArray::fromStdString(veltrano::CompactPage(page, DeriveCompactionOptions(declarations_)));
    // The maximum form drops the comment, the indentation, the line breaks, the quotes around c
    // and the closing li tag. The row with scripts and maps on expects the same text, although
    // those flags would otherwise keep lines and quotes. With the box off, the surviving comment
    // tells the forms apart.
    if (maximal)
        QCOMPARE(result, QByteArray("<ul><li class=c>um</ul>"));
    else
        QVERIFY2(result.contains("<!-- nota -->"), result.constData());
}

// Creates the QApplication before the test object, which the QWidget member needs. The moc include
// has to follow because a Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(OptionsTest)
#include "options_test.moc"
