// What the program's windows ask of Qt: places from their layout tables, the
// wait pointer, the messages they show and the Portuguese they speak.
#pragma once

#include "platform/help_viewer.h"

#include <QList>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>

class QFileDialog;
class QLabel;
class QWidget;

namespace veltrano::platform {

// ---- Geometry: 15 twips to a device-independent pixel (96 dpi).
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

// ---- The application-wide pointer.
void SetWaitPointer();
// Back to the default arrow: clears every override, however many were set.
void SetDefaultPointer();

// Shows the wait pointer for its lifetime and puts the default back on every way out.
class WaitPointer {
public:
    WaitPointer() { SetWaitPointer(); }
    ~WaitPointer() { SetDefaultPointer(); }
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

// ---- Messages, all with the exclamation icon the program uses for every message.

// Tells the user something: one OK button.
void Tell(QWidget* parent, const QString& title, const QString& text);

// Asks whether to go on: Sim answers true; Não, Escape and closing the box false.
bool AskToContinue(QWidget* parent, const QString& title, const QString& text);

// What to do with a page that has changes nobody saved.
enum class UnsavedChoice { Save, Discard, Stay };
// Sim saves, Não drops the changes; Cancelar, Escape and closing the box stay.
UnsavedChoice AskAboutUnsavedChanges(QWidget* parent, const QString& title, const QString& text);

// ---- Message boxes, with the flags and answers the windows were written for.
inline constexpr int MB_OK = 0x00;
inline constexpr int MB_YESNO = 0x04;
inline constexpr int MB_ICONEXCLAMATION = 0x30;
inline constexpr int MessageOkExclamation = MB_ICONEXCLAMATION | MB_OK;       // 48
inline constexpr int MessageYesNoExclamation = MB_ICONEXCLAMATION | MB_YESNO; // 52
inline constexpr int IDOK = 1;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Shows a modal message box and returns the answer (IDOK, IDYES or IDNO; closing
// a Yes/No box without choosing answers IDNO).
int MessageBox(QWidget* parent, const QString& text, const QString& title, int flags);

// Tests answer message boxes through this hook instead of the screen; an empty
// function restores the real boxes.
using MessageBoxHandler = std::function<int(const QString& text, const QString& title, int flags)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

// ---- The system menu: the commands a window's frame offers.
inline constexpr std::uint16_t SC_SIZE = 0xF000;
inline constexpr std::uint16_t SC_MOVE = 0xF010;
inline constexpr std::uint16_t SC_MINIMIZE = 0xF020;
inline constexpr std::uint16_t SC_MAXIMIZE = 0xF030;
inline constexpr std::uint16_t SC_CLOSE = 0xF060;
inline constexpr std::uint16_t SC_RESTORE = 0xF120;
inline constexpr unsigned MF_BYCOMMAND = 0x0000;

class SystemMenu;  // one per top-level window, owned by it

// The window's own, modifiable system menu (created on first use from the
// window's current frame: its button hints, and Size unless the flags hold
// Qt::MSWindowsFixedSizeDialogHint); bRevert is accepted for form and ignored.
SystemMenu* GetSystemMenu(QWidget* window, bool bRevert);
// Removes a command; returns false when the menu did not hold it. The frame Qt
// is given follows: without Size the window cannot be resized, without Close it
// has no close button, without Maximize no maximize button.
bool DeleteMenu(SystemMenu* menu, unsigned command, unsigned flags);
// Whether the window's system menu still holds the command.
bool SystemMenuHas(QWidget* window, unsigned command);

// ---- The help application: the program's own help viewer window.
inline constexpr unsigned HELP_QUIT = 0x0002;
inline constexpr unsigned HELP_CONTENTS = 0x0003;

// HELP_CONTENTS opens (or raises) the viewer on the file's contents topic, and a
// missing or unreadable file is reported inside the viewer; HELP_QUIT closes it.
bool WinHelp(QWidget* owner, const QString& helpFile, unsigned command, unsigned long data);
// The open help viewer, or nullptr: for tests.
QWidget* HelpViewerWindow();

// ---- Lets the pending window events run once, without waiting for new ones.
void ProcessPendingEvents();

// Brazilian Portuguese for everything Qt shows: its own texts (buttons, file
// dialogs, context menus) and the default locale (dates, numbers, sizes).
void InstallPortugueseTranslation();

// Makes a non-native file dialog speak Portuguese to the last column: file
// types ("Pasta", "Documento HTML"), sizes and dates as Brazil writes them, and
// columns wide enough to read them.
void SpeakPortuguese(QFileDialog* dialog);

}  // namespace veltrano::platform
