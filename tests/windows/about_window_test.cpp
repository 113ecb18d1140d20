/*
 * Checks the about window in both its roles, as a modal box and as a farewell window, together
 * with the picture and icon it depends on. Layout and drawing are read back from real windows and
 * from a grabbed image, while the picture file is also examined byte by byte. The modal role
 * blocks its caller, so a timer set beforehand closes it; the farewell role returns at once and
 * reports its closing by a signal.
 */
#include "platform/help_viewer.h"
#include "platform/window_services.h"
#include "resources/resources.h"
#include "windows/about_window.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>

using namespace veltrano;
using namespace veltrano::platform;

namespace {

// A stand-in main window with an icon of its own, to see the about window copy it.
QIcon DistinctIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(QColor(12, 34, 56));
    return QIcon(pixmap);
}

// Copies the bytes out because the offsets used here, such as 10, 18 and 22, are not multiples of
// four and a direct 32-bit read would be misaligned. Nothing checks the range: at + 4 must not
// exceed the size of `bytes`.
std::uint32_t LittleEndian32(const QByteArray& bytes, int at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.constData() + at, 4);
    return value;
}

}  // namespace

class AboutWindowTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        CloseHelp();
        QTest::qWait(0);
    }

    void frameAndPlace()
    {
        QWidget mainWindow;
        mainWindow.setWindowIcon(DistinctIcon());
        AboutWindow about(&mainWindow, AboutWindow::Role::AboutBox);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));

        QCOMPARE(about.windowTitle(), QStringLiteral("Sobre"));
        QCOMPARE(about.size(), QSize(332, 228));
        QCOMPARE(about.minimumSize(), about.maximumSize());
        // Copies of one QIcon share a cache key, so equal keys mean the main window's icon was
        // taken over and not a similar one or the default.
        QCOMPARE(about.windowIcon().cacheKey(), mainWindow.windowIcon().cacheKey());
        QCOMPARE(about.backgroundRole(), QPalette::Base);
        QVERIFY(!about.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!about.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(about.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QCOMPARE(about.focusPolicy(), Qt::NoFocus);

        // The frame includes the title bar and borders, so it is the outer size that is centred,
        // and it is known only after the window is shown.
        const QRect screen = about.screen()->geometry();
        const QRect frame = about.frameGeometry();
        QCOMPARE(frame.x(), screen.x() + (screen.width() - frame.width()) / 2);
        QCOMPARE(frame.y(), screen.y() + (screen.height() - frame.height()) / 2);
    }

    void pictureIsDrawnUnscaledFromTheTopLeft()
    {
        const QImage picture(resources::AboutPicturePath);
        QCOMPARE(picture.size(), QSize(331, 228));
        AboutWindow about(nullptr, AboutWindow::Role::AboutBox);
        QPalette palette = about.palette();
        // Gives the background a colour of its own, so that a pixel the picture does not cover can
        // be recognised.
        palette.setColor(QPalette::Base, QColor(1, 2, 3));
        about.setPalette(palette);
        const QImage shot = about.grab().toImage();
        // Mostly corners and edges: the picture ends at x = 330 and y = 227, so scaling or
        // shifting it would be likely to change one of these points.
        for (const QPoint at : {QPoint(0, 0), QPoint(330, 0), QPoint(0, 227), QPoint(330, 227), QPoint(38, 60),
                                QPoint(38, 180), QPoint(165, 114)})
            QCOMPARE(shot.pixelColor(at), picture.pixelColor(at));
        // The client area is one pixel wider than the picture: the background shows there.
        QCOMPARE(shot.pixelColor(331, 100), QColor(1, 2, 3));
    }

    void pictureFileIsAnUncompressedPalettedBitmap()
    {
        QFile file(resources::AboutPicturePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("BM"));
        // The numbers are byte offsets in the bitmap's headers. A top-down bitmap stores a
        // negative height, which would read as a huge unsigned value and fail the next check.
        QCOMPARE(LittleEndian32(bytes, 18), 331u);          // width
        QCOMPARE(LittleEndian32(bytes, 22), 228u);          // height, bottom-up
        QCOMPARE(std::uint16_t(bytes[28]), std::uint16_t(8)); // bits a pixel
        QCOMPARE(LittleEndian32(bytes, 30), 0u);            // no compression
        QCOMPARE(LittleEndian32(bytes, 46), 256u);          // palette entries
        // Bitmap rows are padded to a multiple of four bytes, so 331 one-byte pixels take 332. The
        // value at offset 10 is where the pixels start; adding 332 * 228 = 75696 must land exactly
        // on the end of the file.
        QCOMPARE(qsizetype(LittleEndian32(bytes, 10) + 332 * 228), bytes.size());
    }

    void iconIsASixteenColourCapsule()
    {
        const QImage icon(resources::IconPath);
        QCOMPARE(icon.size(), QSize(32, 32));
        QCOMPARE(icon.format(), QImage::Format_Indexed8);  // Qt widens the 4-bit file to one byte a pixel
        QVERIFY(icon.colorCount() <= 16);
        QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(icon.pixelColor(31, 31).alpha(), 0);
        // In column 16 the top row is transparent and the black outline begins in row 1, so even a
        // shift by one pixel would show.
        QCOMPARE(icon.pixelColor(16, 0).alpha(), 0);
        QCOMPARE(icon.pixelColor(16, 1), QColor(Qt::black));
        QCOMPARE(icon.pixelColor(14, 10), QColor(Qt::blue));
        QCOMPARE(icon.pixelColor(14, 22), QColor(Qt::red));
        QCOMPARE(icon.pixelColor(16, 30), QColor(Qt::black));
    }

    void aboutBoxIsModalAndJustCloses_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("closed by its frame") << false;
        QTest::newRow("closed by Escape") << true;
    }
    void aboutBoxIsModalAndJustCloses()
    {
        QFETCH(bool, escape);
        QWidget mainWindow;
        mainWindow.show();
        bool modal = false;
        // Set before the call below, which returns only after the box is closed. The lambda runs
        // inside the box's event loop, and finding the window as the active modal widget is the
        // proof that it is modal.
        QTimer::singleShot(0, this, [&modal, escape] {
            auto* about = qobject_cast<AboutWindow*>(QApplication::activeModalWidget());
            modal = about != nullptr;
            if (!about)
                return;
            if (escape)
                QTest::keyClick(about, Qt::Key_Escape);
            else
                about->close();
        });
        AboutWindow::ShowAboutBox(&mainWindow);
        QVERIFY(modal);
        // Closing the box must leave the main window open.
        QVERIFY(mainWindow.isVisible());
    }

    void farewellSaysOnceThatItClosed_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("closed by its frame") << false;
        QTest::newRow("closed by Escape") << true;
    }
    void farewellSaysOnceThatItClosed()
    {
        QFETCH(bool, escape);
        QWidget mainWindow;
        // The window deletes itself after closing, so a plain pointer would be left dangling; this
        // one turns null.
        QPointer<AboutWindow> about = AboutWindow::ShowFarewell(&mainWindow);
        QVERIFY(about->isVisible());
        QCOMPARE(about->role(), AboutWindow::Role::Farewell);
        QCOMPARE(about->windowModality(), Qt::NonModal);
        int closed = 0;
        // Counts the signals instead of setting a flag, so that a way of closing that reports
        // twice is caught.
        connect(about, &AboutWindow::closed, this, [&closed] { ++closed; });
        if (escape)
            QTest::keyClick(about, Qt::Key_Escape);
        else
            about->close();
        // Checked without waiting, so the signal has to be sent while the window closes and not
        // from a later event.
        QCOMPARE(closed, 1);
        // Ending the program is the main window's answer to that signal, not the window's own.
        QTRY_VERIFY(!about);
    }
};

QTEST_MAIN(AboutWindowTest)
#include "about_window_test.moc"
