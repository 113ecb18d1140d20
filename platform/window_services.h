// What the program's windows ask of Qt: places from their layout tables, the
// wait pointer, the messages they show and the Portuguese they speak.
#pragma once

#include "platform/help_viewer.h"

#include <QList>
#include <QRect>
#include <QString>

class QFileDialog;
class QLabel;
class QWidget;

namespace veltrano::platform {

// 15 twips to a device-independent pixel (96 dpi): every place of a layout table goes through here.
inline constexpr int TwipsPerPixel = 15;
int TwipsToPixels(int twips);
// A place from a layout table, in pixels.
QRect TwipsRect(int left, int top, int width, int height);

// Places a child control at a position and size given in twips of its parent's client area.
void PlaceTwips(QWidget* control, int left, int top, int width, int height);

// A caption placed in twips. The places were designed for a smaller system
// font: a caption that would be cut off grows to the right.
QLabel* PlaceCaption(QWidget* parent, const char* objectName, const QString& text, int left, int top, int width,
                     int height);
// Widens a label placed in twips so that its text is not cut off.
void GrowToFitText(QLabel* label);

// Gives a top-level window a fixed client area given in twips; a menu bar the
// window's layout holds comes on top of it.
void SetClientSizeTwips(QWidget* window, int width, int height);

// left = (screen width - outer width) / 2, top = (screen height - outer height) / 2,
// with the outer size the frame adds, and no clamping to the screen.
void CentreOnScreen(QWidget* window);

// Shows the wait pointer for all of the program's windows for its lifetime, and
// takes back its own override on every way out, so guards nest.
class WaitPointer {
public:
    WaitPointer();
    ~WaitPointer();
    WaitPointer(const WaitPointer&) = delete;
    WaitPointer& operator=(const WaitPointer&) = delete;
};

// One label of a row of captions and figures whose designed places assume a
// smaller font than the running one.
struct RowLabel {
    QLabel* label = nullptr;
    QRect designed;          // in pixels, from the layout table
    QString widestText;      // the widest text it must show whole; empty: its own text
};

// Places the row's labels left to right: each keeps its designed top and height,
// starts at its designed left unless the label before it reaches there, and is
// as wide as its text needs; a right-aligned label keeps its designed right edge
// where there is room. No two labels overlap, and none cuts its text.
void PlaceRow(const QList<RowLabel>& row, int gap);

// Messages, all with the exclamation icon the program uses for every message.

// Tells the user something: one OK button.
void Tell(QWidget* parent, const QString& title, const QString& text);

// Asks whether to go on: Sim answers true; Não, Escape and closing the box false.
// `informative` goes beneath the question, in smaller words (what failed, and why).
bool AskToContinue(QWidget* parent, const QString& title, const QString& text, const QString& informative = {});

// What to do with a page that has changes nobody saved.
enum class UnsavedChoice { Save, Discard, Stay };
// Sim saves, Não drops the changes; Cancelar, Escape and closing the box stay.
UnsavedChoice AskAboutUnsavedChanges(QWidget* parent, const QString& title, const QString& text);

// Lets the pending window events run once, without waiting for new ones.
void ProcessPendingEvents();

// Brazilian Portuguese for everything Qt shows: its own texts (buttons, file
// dialogs, context menus) and the default locale (dates, numbers, sizes).
void InstallPortugueseTranslation();

// Makes a non-native file dialog speak Portuguese to the last column: file
// types ("Pasta", "Documento HTML"), sizes and dates as Brazil writes them, and
// columns wide enough to read them.
void SpeakPortuguese(QFileDialog* dialog);

}  // namespace veltrano::platform
